#pragma once
// Signals that ask the program to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT: Ctrl-C, `kill`, a closed
// terminal or SSH session, a desktop logout) reach the event loop as `received` instead of ending
// the process at once, so a firmware download in progress is never broken off. The handler only
// writes the signal's number into a socket pair; the event loop reads it.

#include "utils/ending_signals.h"

#include <QObject>

#include <optional>

class QSocketNotifier;

namespace ondrel {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Takes the four signals over (one object at a time); the destructor gives them back.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr const auto& HANDLED = EndingSignals::HANDLED;

signals:
    // `count` counts the signals received so far, this one included.
    void received(int signal_number, int count);

private:
    void read_signals();

    int sockets_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::optional<EndingSignals> handlers_;
    int count_ = 0;
};

}  // namespace ondrel
