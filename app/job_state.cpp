#include "app/job_state.h"

namespace ondrel {
namespace {

const QString OPEN = QStringLiteral("open");
const QString CLOSE = QStringLiteral("close");
const QString RUN = QStringLiteral("run");
const QString FINISH = QStringLiteral("finish");

}  // namespace

JobState::JobState(JobStateActions actions) : actions_(std::move(actions))
{
    add_states();
    add_transitions();
}

void JobState::open()
{
    machine_.fire(OPEN);
}

void JobState::close()
{
    machine_.fire(CLOSE);
}

void JobState::run(bool menu_job)
{
    machine_.fire(RUN, {menu_job});
}

void JobState::finish()
{
    machine_.fire(FINISH);
}

bool JobState::menu_job_of(const StateMachine::Arguments& arguments)
{
    return !arguments.isEmpty() && arguments.front().toBool();
}

void JobState::add_states()
{
    machine_.add_state({EMPTY, [this](const auto&) { actions_.on_enter_empty(); }, {}});
    machine_.add_state({IDLE, [this](const auto&) { actions_.on_enter_idle(); }, {}});
    machine_.add_state({BUSY, [this](const auto& arguments) { actions_.on_enter_busy(menu_job_of(arguments)); },
                        [this](const auto&) { actions_.on_exit_busy(); }});
}

void JobState::add_transitions()
{
    machine_.add_transition({OPEN, EMPTY, IDLE, {}, {}});
    machine_.add_transition(
        {CLOSE, StateMachine::ANY_STATE, EMPTY, [this](const auto&) { return actions_.no_disk_selected(); }, {}});
    // A job may start with only the system disk selected ("Analyze All", or an upgrade of the
    // system disk when config.ini offers it): it is counted like any other.
    machine_.add_transition({RUN, EMPTY, BUSY, {}, [this](const auto&) { start_new_job(); }});
    machine_.add_transition({RUN, IDLE, BUSY, {}, [this](const auto&) { start_new_job(); }});
    machine_.add_transition({RUN, BUSY, BUSY, [this](const auto&) { return another_job(); }, {}});
    // After the last job the window returns to the state its tree implies.
    machine_.add_transition({FINISH, BUSY, EMPTY, [this](const auto&) { return last_job_without_selection(); }, {}});
    machine_.add_transition({FINISH, BUSY, IDLE, [this](const auto&) { return all_jobs_finished(); }, {}});
}

void JobState::start_new_job()
{
    ++jobs_;
}

bool JobState::another_job()
{
    ++jobs_;
    return false;  // "busy" is not entered again
}

bool JobState::last_job_without_selection()
{
    if (jobs_ != 1 || !actions_.no_disk_selected())
        return false;
    jobs_ = 0;
    return true;
}

bool JobState::all_jobs_finished()
{
    --jobs_;
    return jobs_ == 0;
}

}  // namespace ondrel
