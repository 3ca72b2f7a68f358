/*
 * Runs one callback from the event loop through a zero-interval single-shot timer, so requests
 * made while the timer is already pending share a single call.
 */
#include "app/next_turn.h"

#include <QMetaObject>

#include <utility>

namespace ondrel {

NextTurn::NextTurn(std::function<void()> on_turn, QObject* parent) : QObject(parent), on_turn_(std::move(on_turn))
{
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { on_turn_(); });
}

void NextTurn::ask()
{
    if (!timer_.isActive())
        timer_.start();
}

void NextTurn::ask_behind_posted()
{
    QMetaObject::invokeMethod(
        this, [this] { ask(); }, Qt::QueuedConnection);
}

}  // namespace ondrel
