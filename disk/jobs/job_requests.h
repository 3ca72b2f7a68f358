#pragma once
// The typed requests of the jobs that take parameters, each with the request it travels as and
// back. The request (command text, arguments, options) stays the wire between the flows, which
// build it, and the worker, which reads it.

#include "disk/jobs/job_request.h"

#include <string>

namespace ondrel {

// "info" (the full disk information) or "info -b" (the basic one).
struct InfoRequest {
    bool basic = false;

    std::string to_text() const;
    // "-b" anywhere in the command asks for the basic information.
    static InfoRequest from_text(const std::string& command);
};

// "jfs": which journal log, the part of it, and what to do with it.
struct JfsRequest {
    int index = 0;         // 0 runtime, 1 last-time, 2 total
    long long start = 0;   // byte offset; negative counts from the end
    long long length = 0;  // 0 or less: to the end
    bool translate = false;
    bool save = false;

    JobRequest to_request() const;
    // Raises std::invalid_argument for an index other than 0, 1 or 2; a missing argument fails
    // as JobRequest::arg does.
    static JfsRequest from_request(const JobRequest& request);
};

// "set.model-name": the identity texts to write; an empty text is left as it is.
struct ModelNameRequest {
    std::string model;
    std::string serial;
    std::string version;  // a request of two arguments writes no product version

    JobRequest to_request() const;
    static ModelNameRequest from_request(const JobRequest& request);
};

}  // namespace ondrel
