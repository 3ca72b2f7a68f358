/*
 * Starts the first action at once and queues the others, each started by a later take_turn().
 */
#include "app/turn_queue.h"

#include <utility>

namespace ondrel {

TurnQueue::TurnQueue(QObject* parent) : QObject(parent) {}

void TurnQueue::run(std::function<void()> action)
{
    if (turn_taken_ || !waiting_.empty()) {
        waiting_.push_back(std::move(action));
        return;
    }
    // Set before the action runs, so a run() call from inside it queues instead of nesting.
    turn_taken_ = true;
    turn_.ask_behind_posted();
    action();
}

void TurnQueue::take_turn()
{
    turn_taken_ = false;
    if (waiting_.empty())
        return;
    std::function<void()> action = std::move(waiting_.front());
    waiting_.pop_front();
    turn_taken_ = true;
    turn_.ask_behind_posted();
    action();
}

}  // namespace ondrel
