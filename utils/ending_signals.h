#pragma once
// While an EndingSignals lives, the signals that ask the program to end (Ctrl-C, `kill`, a closed
// terminal or SSH session, a desktop logout) go to one handler instead of ending the process, and
// SIGPIPE is ignored, so output to a reader that has gone fails as a write error. A signal that
// was ignored when it began (a program started under `nohup`) stays ignored. The previous
// dispositions come back when it ends.

#include <csignal>
#include <iterator>

namespace ondrel {

class EndingSignals {
public:
    static constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    // `handler` must be async-signal-safe; `flags` are sigaction's (SA_RESTART, ...).
    explicit EndingSignals(void (*handler)(int), int flags = 0);
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    struct sigaction previous_[std::size(HANDLED)]{};
    struct sigaction previous_pipe_ {};
};

}  // namespace ondrel
