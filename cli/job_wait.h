#pragma once
// Waiting for drive work from a program without a window: the workers report through queued
// signals, so the command runs the event loop until what it waits for has happened.

#include "disk/jobs/disk_worker.h"

#include <functional>
#include <string>
#include <vector>

namespace ondrel::cli {

struct JobMessage {
    int code = 0;
    std::string text;
};

// Sends the request and runs the event loop until the worker's thread has ended; answers every
// message of the job in order, each also given to `each` as it arrives.
std::vector<JobMessage> run_job(DiskWorker& worker, const JobRequest& request,
                                const std::function<void(const JobMessage&)>& each = {});

// Sends the same request to every worker (each a different one), to at most `at_once` of them at a time (the next as
// soon as one has ended), and runs the event loop until all have ended; answers each worker's messages in the order of
// `workers`.
std::vector<std::vector<JobMessage>> run_jobs(const std::vector<DiskWorker*>& workers, const JobRequest& request,
                                              std::size_t at_once);

// Runs the event loop until `done` answers true (checked after every event and every 10 ms).
void run_until(const std::function<bool()>& done);

// The job's final message: the last one (a job ends with exactly one).
const JobMessage& final_message(const std::vector<JobMessage>& messages);

}  // namespace ondrel::cli
