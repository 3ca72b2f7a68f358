#include "app/turn_queue.h"

#include <QMetaObject>

#include <utility>

namespace ondrel {

TurnQueue::TurnQueue(QObject* parent) : QObject(parent)
{
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, &TurnQueue::take_turn);
}

void TurnQueue::run(std::function<void()> action)
{
    if (turn_taken_ || !waiting_.empty()) {
        waiting_.push_back(std::move(action));
        return;
    }
    turn_taken_ = true;
    ask_for_turn();
    action();
}

// A queued call, then a timer: the call comes behind the events the action posted, and the timer
// behind the timers that fell due while they were handled (the window's paint among them). A
// timer started at once would be due before those.
void TurnQueue::ask_for_turn()
{
    QMetaObject::invokeMethod(
        this, [this] { turn_.start(); }, Qt::QueuedConnection);
}

void TurnQueue::take_turn()
{
    turn_taken_ = false;
    if (waiting_.empty())
        return;
    std::function<void()> action = std::move(waiting_.front());
    waiting_.pop_front();
    turn_taken_ = true;
    ask_for_turn();
    action();
}

}  // namespace ondrel
