#pragma once
// Calls back on a later turn of the event loop, through a zero-interval single-shot timer: such a
// timer fires only once no other event waits. Asked for "behind what was posted", the timer is
// started by a queued call, so it comes after the events posted so far (a layout, a drive's
// answer) and after the timers that fall due while those are handled (the window's paint among
// them); a timer started at once would be due before those.

#include <QObject>
#include <QTimer>

#include <functional>

namespace ondrel {

class NextTurn : public QObject {
    Q_OBJECT

public:
    explicit NextTurn(std::function<void()> on_turn, QObject* parent = nullptr);

    // The next idle turn, unless one is asked for already.
    void ask();
    // A turn behind the events posted so far and the timers they let fall due.
    void ask_behind_posted();
    // Forgets a turn asked for with ask (one asked behind what was posted may still come).
    void cancel() { timer_.stop(); }

private:
    std::function<void()> on_turn_;
    QTimer timer_;
};

}  // namespace ondrel
