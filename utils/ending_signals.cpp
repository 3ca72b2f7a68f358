/*
 * Swaps in signal dispositions on construction and puts the saved ones back on destruction, so
 * nested instances must end in reverse order.
 */
#include "utils/ending_signals.h"

namespace ondrel {

EndingSignals::EndingSignals(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < std::size(HANDLED); ++index) {
        // The old disposition is read without changing anything, so an ignored signal is never
        // handled even briefly; the destructor then simply sets it to ignored again.
        sigaction(HANDLED[index], nullptr, &previous_[index]);
        // A signal the program was started to ignore (`nohup`) stays ignored.
        if (previous_[index].sa_handler != SIG_IGN) {
            sigaction(HANDLED[index], &action, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

EndingSignals::~EndingSignals()
{
    for (std::size_t index = 0; index < std::size(HANDLED); ++index) {
        sigaction(HANDLED[index], &previous_[index], nullptr);
    }
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

}  // namespace ondrel
