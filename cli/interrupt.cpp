#include "cli/interrupt.h"

namespace ondrel::cli {

namespace {

volatile std::sig_atomic_t signal_count = 0;
volatile std::sig_atomic_t latest_signal = 0;
int watches = 0;  // watches alive: the counts start anew only with the outermost

extern "C" void on_interrupt(int signal_number)
{
    latest_signal = signal_number;
    signal_count = signal_count + 1;
}

// The handler, with the counts started anew before the outermost watch installs it.
void (*counting_from_zero())(int)
{
    if (watches++ == 0) {
        signal_count = 0;
        latest_signal = 0;
    }
    return on_interrupt;
}

}  // namespace

InterruptWatch::InterruptWatch() : signals_(counting_from_zero()) {}

InterruptWatch::~InterruptWatch()
{
    --watches;
}

bool InterruptWatch::interrupted() const
{
    return signal_count != 0;
}

int InterruptWatch::signals_received() const
{
    return signal_count;
}

int InterruptWatch::last_signal() const
{
    return latest_signal;
}

}  // namespace ondrel::cli
