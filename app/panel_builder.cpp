#include "app/panel_builder.h"

#include <QScopeGuard>

#include <utility>

namespace ondrel {

PanelBuilder::PanelBuilder(QObject* parent) : QObject(parent)
{
    // A timer without interval fires only once no other event waits: one step per idle turn. It
    // is started anew once the events that came during a step have been handled (see take_step),
    // so timers that fell due meanwhile come first.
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

void PanelBuilder::start_turn()
{
    if (!steps_.empty() && !turn_.isActive())
        turn_.start();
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
        // Started by a queued call, behind what the step posted (a layout, a drive's answer, a
        // paint): a timer started now would be due before the timers that fall due while those
        // are handled, and the next step would follow without them in between.
        QMetaObject::invokeMethod(this, &PanelBuilder::start_turn, Qt::QueuedConnection);
        return;
    }
    all_requested_ = false;
    emit finished();
}

}  // namespace ondrel
