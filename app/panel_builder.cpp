#include "app/panel_builder.h"

#include <QScopeGuard>

#include <utility>

namespace ondrel {

PanelBuilder::PanelBuilder(QObject* parent) : QObject(parent)
{
    // A timer without interval fires only once no other event waits: one step per idle turn. It
    // is started anew after each step, so timers that fell due during the step come first.
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, &PanelBuilder::take_step);
}

void PanelBuilder::add(std::function<void()> step)
{
    steps_.push_back(std::move(step));
    if (!turn_.isActive())
        turn_.start();
}

void PanelBuilder::clear()
{
    steps_.clear();
    turn_.stop();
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
    const std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    {
        taking_step_ = true;
        const auto taken = qScopeGuard([this] { taking_step_ = false; });
        step();
    }
    if (building()) {
        turn_.start();
        return;
    }
    all_requested_ = false;
    emit finished();
}

}  // namespace ondrel
