#include "cli/interrupt.h"

#include <iterator>

namespace ondrel::cli {

namespace {

volatile std::sig_atomic_t signal_count = 0;
volatile std::sig_atomic_t latest_signal = 0;

extern "C" void on_interrupt(int signal_number)
{
    latest_signal = signal_number;
    signal_count = signal_count + 1;
}

}  // namespace

InterruptWatch::InterruptWatch()
{
    signal_count = 0;
    latest_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < std::size(INTERRUPT_SIGNALS); ++index) {
        sigaction(INTERRUPT_SIGNALS[index], &action, &previous_[index]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

InterruptWatch::~InterruptWatch()
{
    for (std::size_t index = 0; index < std::size(INTERRUPT_SIGNALS); ++index) {
        sigaction(INTERRUPT_SIGNALS[index], &previous_[index], nullptr);
    }
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

bool InterruptWatch::interrupted() const { return signal_count != 0; }

int InterruptWatch::signals_received() const { return signal_count; }

int InterruptWatch::last_signal() const { return latest_signal; }

}  // namespace ondrel::cli
