#pragma once
// One subcommand of ondrel-cli. A subcommand gets the arguments after its name and answers an exit
// status: 0 success, 1 a drive, job or file failure, 2 a usage error.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace ondrel::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_STATUS = 1;
inline constexpr int EXIT_USAGE = 2;
// Every upgrade done, and the computer must be restarted to complete at least one.
inline constexpr int EXIT_RESTART_REQUIRED = 3;

// Where a subcommand writes: results to out, messages to err.
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // answers to questions; none: nothing is asked
    bool in_is_terminal = false;
    int err_terminal_fd = -1;  // stderr's fd when it is a terminal (progress is drawn there), else -1
};

struct CliCommand {
    std::string name;
    std::string summary;  // one line for the program's --help
    std::function<int(const std::vector<std::string>& args, CliStreams& streams)> run;
};

// Thrown by argument parsing; the program prints the message and the subcommand's usage, exit 2.
struct usage_error {
    std::string message;
};

}  // namespace ondrel::cli
