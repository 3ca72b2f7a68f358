#pragma once
// Status codes of the job protocol and the failure trace written for people.

#include <exception>
#include <string>

namespace ondrel {

constexpr int STATUS_OK = 0;
constexpr int STATUS_END = 1;  // the end of a journal-log job
// The same code from a loader's "info": the failure's trace, sent just before its -1 or -4.
constexpr int STATUS_TRACE_AHEAD = 1;
constexpr int STATUS_EMPTY_LOG = 2;
constexpr int STATUS_FAILED = -1;
constexpr int STATUS_UNSUPPORTED = -2;
constexpr int STATUS_LOST_DRIVE = -3;
constexpr int STATUS_TIMEOUT = -4;

constexpr const char* UNSUPPORTED_INSTRUCTION = "Unsupported instruction!";

// Kind and message of an error, as "kind: message".
std::string describe_error(const std::exception& error);
// The multi-line trace of a failure: the job it ended, its kind and message.
// `drive` names the session kind and node, as in "DiskUser /dev/nvme0".
std::string failure_trace(const std::string& job, const std::string& drive, const std::exception& error);
// Appends a trace to "error.txt" in the working directory (created when absent).
void append_error_trace(const std::string& trace);

// Puts `text` into the first "{}" of `message`.
std::string fill_placeholder(const std::string& message, const std::string& text);

}  // namespace ondrel
