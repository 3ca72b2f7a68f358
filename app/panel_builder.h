#pragma once
// Builds a tab's panels one per turn of the event loop. Building a panel and showing it the
// first time (style, layout, first paint, its drive's first answer) costs a few milliseconds;
// eight of them at once would hold the window still for a noticeable moment. Each queued step
// is taken only when the window has nothing else to do, so its events come in between.
//
// An "all" request ("Upgrade All", "Analyze All") made while panels are still being built is
// kept for the panels that come after it.

#include "app/next_turn.h"

#include <QObject>

#include <deque>
#include <functional>

namespace ondrel {

class PanelBuilder : public QObject {
    Q_OBJECT

public:
    explicit PanelBuilder(QObject* parent = nullptr);

    // Queues one panel's building.
    void add(std::function<void()> step);
    // Drops the steps not yet taken and a kept "all" request.
    void clear();
    // Steps are waiting or one is being taken.
    bool building() const { return !steps_.empty() || taking_step_; }

    // Keeps an "all" request when panels are still to come.
    void request_all();
    // An "all" request was made while this tab's panels were being built.
    bool all_requested() const { return all_requested_; }

signals:
    // The last queued panel has been built.
    void finished();

private:
    void take_step();

    std::deque<std::function<void()>> steps_;
    bool all_requested_ = false;
    bool taking_step_ = false;
    // One step per idle turn; after a step, behind what it posted, so that what came meanwhile
    // (timers that fell due included) is handled first.
    NextTurn turn_{[this] { take_step(); }};
};

}  // namespace ondrel
