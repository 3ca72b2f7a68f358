/*
 * Records what a DiskWorker reports, so a test can run a job to its end and then compare the
 * messages. The worker's thread appends to a list under a mutex, and the test's thread takes the
 * list out under the same mutex. The collector must be attached to the worker before the request
 * is sent, or early messages are lost.
 */
#pragma once
// Collects a worker's status messages as they are emitted (on the worker thread).

#include "disk/jobs/disk_worker.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class WorkerMessages {
public:
    explicit WorkerMessages(ondrel::DiskWorker& worker)
    {
        // The direct connection runs the lambda on the emitting thread, so no event loop is needed
        // to deliver a message. A queued one would leave messages undelivered when `wait` returns.
        connection_ = QObject::connect(
            &worker, &ondrel::DiskWorker::trigger, &worker,
            [this](int code, const QString& text) {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.emplace_back(code, text.toStdString());
            },
            Qt::DirectConnection);
    }
    // The lambda holds `this`, so the connection must end before the members go. For the same
    // reason the class cannot be copied.
    ~WorkerMessages() { QObject::disconnect(connection_); }
    WorkerMessages(const WorkerMessages&) = delete;
    WorkerMessages& operator=(const WorkerMessages&) = delete;

    std::vector<std::pair<int, std::string>> take()
    {
        // Leaves an empty list behind, so the next call returns only what arrived since.
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    QMetaObject::Connection connection_;
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> messages_;
};

// Sends a request and waits until its job returned.
inline std::vector<std::pair<int, std::string>> run_job(ondrel::DiskWorker& worker, WorkerMessages& messages,
                                                        const std::string& command,
                                                        std::vector<ondrel::Value> args = {},
                                                        ondrel::Record options = {})
{
    // `messages` must be attached to this same worker. Anything it collected before the call and
    // nobody took is returned along with this job's messages.
    worker.send(command, std::move(args), std::move(options));
    worker.wait();
    return messages.take();
}
