#pragma once
// Signals that ask a command to end (Ctrl-C, `kill`, `timeout`, a closed SSH session or terminal,
// a desktop logout: SIGINT, SIGTERM, SIGHUP and SIGQUIT) during long work: while an
// InterruptWatch lives they only raise a flag that the command checks at its safe points (between
// jobs). No new job starts, and a firmware download in progress is never broken off: the command
// finishes it and then ends. Further signals are counted the same way and do not end the command
// either. SIGPIPE is ignored meanwhile, so output to a reader that has gone fails as a write
// error instead of killing the command mid-download. A drive command is watched from its start
// (its scan and package reading included); a watch within another counts on with it.

#include "utils/ending_signals.h"
#include "utils/signal_name.h"

namespace ondrel::cli {

using ondrel::signal_name;

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;
    // Signals received since the watch began.
    int signals_received() const;
    // The latest signal received, or 0.
    int last_signal() const;

private:
    EndingSignals signals_;
};

}  // namespace ondrel::cli
