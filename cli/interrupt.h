#pragma once
// Ctrl-C during long work: while an InterruptWatch lives, SIGINT only raises a flag that the
// command checks at its safe points (between jobs); a second Ctrl-C is handled the same way.
// Firmware downloads are never broken off: the command finishes them and then stops.

#include <atomic>
#include <csignal>

namespace ondrel::cli {

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;

private:
    struct sigaction previous_ {};
};

}  // namespace ondrel::cli
