/*
 * Drives the JobState machine directly, with no window behind it, through a table of single
 * triggers and a few longer sequences. The fixture hands the machine callbacks that append a text
 * to one shared call list, so a test can check the state, the job count and the order of the
 * requests together. A test first builds the machine, mostly through start_in, which also forgets
 * what the way to the start state recorded. The answer to the machine's question about the
 * selection is a plain flag, set before the trigger fires.
 */
#include "app/job_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// Records what the machine asks of its window.
class JobStateTest : public ::testing::Test {
protected:
    JobStateActions actions()
    {
        return {[this] {
                    // The question is recorded as well as answered, so the expected lists also fix
                    // when it is asked: before "exit busy", not after it.
                    calls.push_back("no_disk_selected");
                    return nothing_selected;
                },
                [this] { calls.push_back("enter empty"); }, [this] { calls.push_back("enter idle"); },
                [this](bool menu_job) {
                    calls.push_back(std::string("enter busy") + (menu_job ? " (menu)" : ""));
                    // Reads the count from inside the callback, while run() is still under way.
                    // After run() returns the count is already 1, and the order could no longer be
                    // seen.
                    jobs_when_busy_entered = machine->jobs();
                },
                [this] { calls.push_back("exit busy"); }};
    }

    // Brings a fresh machine into `state` with `jobs` counted jobs, then forgets the calls.
    void start_in(const QString& state, int jobs = 0)
    {
        // emplace replaces an earlier machine, so the rows of the table, which share one fixture
        // object, do not inherit each other's job count.
        machine.emplace(actions());
        if (state != JobState::EMPTY)
            machine->open();
        // The runs are also what leads to busy: BUSY with 2 jobs is reached by open, run, run.
        // BUSY with 0 jobs would stop in idle.
        for (int i = 0; i < jobs; ++i)
            machine->run();
        calls.clear();
    }

    std::optional<JobState> machine;
    std::vector<std::string> calls;
    bool nothing_selected = false;
    // Starts at -1 to tell "busy was never entered" from a real count of 0.
    int jobs_when_busy_entered = -1;
};

using Calls = std::vector<std::string>;

struct TriggerCase {
    const char* name;
    QString from;
    int jobs_before;
    bool nothing_selected;
    // Takes the machine as an argument because the rows are built before the loop creates one.
    std::function<void(JobState&)> fire;
    QString to;
    int jobs_after;
    Calls calls;
};

TEST_F(JobStateTest, TransitionTable)
{
    const auto open = [](JobState& m) { m.open(); };
    const auto close = [](JobState& m) { m.close(); };
    const auto run = [](JobState& m) { m.run(); };
    const auto run_menu = [](JobState& m) { m.run(true); };
    const auto finish = [](JobState& m) { m.finish(); };
    const QString empty = JobState::EMPTY, idle = JobState::IDLE, busy = JobState::BUSY;

    const std::vector<TriggerCase> cases = {
        {"open from empty", empty, 0, false, open, idle, 0, {"enter idle"}},
        {"open in idle is ignored", idle, 0, false, open, idle, 0, {}},
        {"open in busy is ignored", busy, 1, false, open, busy, 1, {}},
        {"run from empty counts after entering busy", empty, 0, true, run, busy, 1, {"enter busy"}},
        {"menu run from empty enters busy too", empty, 0, true, run_menu, busy, 1, {"enter busy (menu)"}},
        {"run from idle counts after entering busy", idle, 0, false, run, busy, 1, {"enter busy"}},
        {"menu run disables the whole tab widget", idle, 0, false, run_menu, busy, 1, {"enter busy (menu)"}},
        {"run in busy counts and stays", busy, 1, false, run, busy, 2, {}},
        {"finish in empty is ignored", empty, 0, false, finish, empty, 0, {}},
        {"finish in idle neither counts nor acts", idle, 0, false, finish, idle, 0, {}},
        {"finish of the last job returns to idle",
         busy,
         1,
         false,
         finish,
         idle,
         0,
         {"no_disk_selected", "exit busy", "enter idle"}},
        {"finish of one of two jobs stays busy", busy, 2, false, finish, busy, 1, {}},
        {"finish of the last job without a selection returns to empty",
         busy,
         1,
         true,
         finish,
         empty,
         0,
         {"no_disk_selected", "exit busy", "enter empty"}},
        {"finish of one of two jobs without a selection stays busy", busy, 2, true, finish, busy, 1, {}},
        {"close with a disk selected stays", idle, 0, false, close, idle, 0, {"no_disk_selected"}},
        {"close without a selection empties", idle, 0, true, close, empty, 0, {"no_disk_selected", "enter empty"}},
        {"close in empty enters empty again", empty, 0, true, close, empty, 0, {"no_disk_selected", "enter empty"}},
        {"close in busy leaves busy first",
         busy,
         1,
         true,
         close,
         empty,
         1,
         {"no_disk_selected", "exit busy", "enter empty"}},
    };
    // The state is asserted before the trigger fires, so a wrong start is not mistaken for a wrong
    // transition.
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_in(c.from, c.jobs_before);
        ASSERT_EQ(machine->state(), c.from);
        nothing_selected = c.nothing_selected;
        c.fire(*machine);
        EXPECT_EQ(machine->state(), c.to);
        EXPECT_EQ(machine->jobs(), c.jobs_after);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(JobStateTest, StartsEmptyWithoutRunningAnEntryAction)
{
    // Built without start_in, whose clearing of the list would hide an entry action run by the
    // constructor.
    machine.emplace(actions());
    EXPECT_EQ(machine->state(), JobState::EMPTY);
    EXPECT_EQ(machine->jobs(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(JobStateTest, JobIsCountedAfterBusyIsEntered)
{
    start_in(JobState::IDLE);
    machine->run();
    EXPECT_EQ(jobs_when_busy_entered, 0);
}

TEST_F(JobStateTest, TwoPanelJobsReturnToIdleOnlyAfterBothFinished)
{
    start_in(JobState::IDLE);
    machine->run();
    machine->run();
    EXPECT_EQ(machine->jobs(), 2);
    machine->finish();
    EXPECT_EQ(machine->state(), JobState::BUSY);
    machine->finish();
    EXPECT_EQ(machine->state(), JobState::IDLE);
    // This third finish arrives in idle: the count stays 0 instead of falling to -1, and the list
    // below gains no second "no_disk_selected".
    machine->finish();
    EXPECT_EQ(machine->jobs(), 0) << "a finish in idle is not counted off";
    EXPECT_EQ(calls, (Calls{"enter busy", "no_disk_selected", "exit busy", "enter idle"}));
}

}  // namespace
