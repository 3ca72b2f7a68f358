#pragma once

#include "app/state_machine.h"

#include <QString>

#include <functional>

namespace ondrel {

// What the job-state machine asks of its window: the condition that looks at the device tree
// and the actions that grey out or release the window's controls.
struct JobStateActions {
    // True when no hard or boot disk is checked (the system disk does not count).
    std::function<bool()> no_disk_selected;
    std::function<void()> on_enter_empty;
    std::function<void()> on_enter_idle;
    // `menu_job`: the job occupies the whole window (the scan), not one panel.
    std::function<void(bool menu_job)> on_enter_busy;
    std::function<void()> on_exit_busy;
};

// The main window's job state: "empty" (no hard or boot disk selected), "idle" (drives
// selected, nothing running) and "busy" (at least one counted job runs), moved by the triggers
// "open", "close", "run" and "finish". A trigger that does not apply in the current state is
// ignored. The machine counts the jobs: every "run" counts one, also from "empty" (a job of the
// system disk alone), and "finish" leaves "busy" only when the last counted job has finished,
// for "idle" or, when no hard or boot disk is selected, for "empty".
class JobState {
public:
    static inline const QString EMPTY = QStringLiteral("empty");
    static inline const QString IDLE = QStringLiteral("idle");
    static inline const QString BUSY = QStringLiteral("busy");

    // Starts in "empty" without running its entry action.
    explicit JobState(JobStateActions actions);
    // The transitions refer to this object.
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;

    // "open": "empty" -> "idle".
    void open();
    // "close": any state -> "empty" when no hard or boot disk is selected.
    void close();
    // "run": "empty" or "idle" -> "busy" counting the job; in "busy" the job is counted and
    // nothing else.
    void run(bool menu_job = false);
    // "finish": "busy" -> "idle" (or "empty" without a selection) when the job counted off was
    // the last one.
    void finish();

    const QString& state() const { return machine_.state(); }
    int jobs() const { return jobs_; }

private:
    static bool menu_job_of(const StateMachine::Arguments& arguments);
    void add_states();
    void add_transitions();

    void start_new_job();
    bool another_job();
    // Counts off the last job when no hard or boot disk is selected; otherwise changes nothing.
    bool last_job_without_selection();
    bool all_jobs_finished();

    JobStateActions actions_;
    StateMachine machine_{EMPTY};
    int jobs_ = 0;
};

}  // namespace ondrel
