#pragma once
// Runs actions one per turn of the event loop: the first at once, each one after it once the
// window has handled what the one before posted (its paint, its drive's first answers). "Upgrade
// All" and "Analyze All" start their panels' jobs through it: a job's start changes its panel and
// the device tree, and eight of them in one go held the window still for their sum.

#include "app/next_turn.h"

#include <QObject>

#include <deque>
#include <functional>

namespace ondrel {

class TurnQueue : public QObject {
    Q_OBJECT

public:
    explicit TurnQueue(QObject* parent = nullptr);

    // Runs `action` now when no other action waits or ran in this turn, else on a turn of its own
    // after those waiting.
    void run(std::function<void()> action);
    // Actions are waiting for their turn.
    bool waiting() const { return !waiting_.empty(); }

private:
    void take_turn();

    std::deque<std::function<void()>> waiting_;
    bool turn_taken_ = false;                 // an action ran and the loop has not come round since
    NextTurn turn_{[this] { take_turn(); }};  // asked for behind what the last action posted
};

}  // namespace ondrel
