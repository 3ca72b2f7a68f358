/*
 * Takes queued building steps one at a time: add asks NextTurn for a turn, take_step runs the
 * front step and asks for the next until the queue is empty, then emits finished.
 */
#include "app/panel_builder.h"

#include <QScopeGuard>

#include <utility>

namespace ondrel {

PanelBuilder::PanelBuilder(QObject* parent) : QObject(parent) {}

void PanelBuilder::add(std::function<void()> step)
{
    steps_.push_back(std::move(step));
    turn_.ask();
}

void PanelBuilder::clear()
{
    steps_.clear();
    turn_.cancel();
    all_requested_ = false;
}

void PanelBuilder::request_all()
{
    if (building())
        all_requested_ = true;
}

void PanelBuilder::take_step()
{
    if (steps_.empty())
        return;
    // Taken off the queue before it runs, so a step may call add or clear.
    const std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    {
        taking_step_ = true;
        const auto taken = qScopeGuard([this] { taking_step_ = false; });
        step();
    }
    if (building()) {
        turn_.ask_behind_posted();  // the step's layout, drive answers and paint come first
        return;
    }
    all_requested_ = false;
    emit finished();
}

}  // namespace ondrel
