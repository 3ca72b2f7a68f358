/*
 * Carries signals from an asynchronous handler to the Qt event loop through a socket pair. The
 * handler writes one byte per signal into the first socket, the notifier watches the second, and
 * read_signals() emits received() for each byte. The whole process shares signal_socket, so one
 * object at a time can own it.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ondrel {

namespace {

volatile std::sig_atomic_t signal_socket = -1;

extern "C" void on_termination_signal(int signal_number)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    if (signal_socket >= 0)
        (void)::write(signal_socket, &byte, 1);
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (signal_socket >= 0)
        throw std::logic_error("the termination signals are taken over already");
    // Non-blocking, so a full socket cannot stall the handler and the read loop ends once it is
    // drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make the socket pair for the signals");
    }
    signal_socket = sockets_[0];
    notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read_signals);
    handlers_.emplace(on_termination_signal, SA_RESTART);
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go before the sockets they write to.
    handlers_.reset();
    signal_socket = -1;
    delete notifier_;
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void TerminationSignals::read_signals()
{
    unsigned char numbers[64];
    for (;;) {
        const ssize_t got = ::read(sockets_[1], numbers, sizeof numbers);
        if (got <= 0)
            return;
        for (ssize_t index = 0; index < got; ++index)
            emit received(numbers[index], ++count_);
    }
}

}  // namespace ondrel
