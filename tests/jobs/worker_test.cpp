/*
 * Runs disk workers against an emulated bay and checks the messages they send, the order in which
 * their jobs run, and how they find a drive whose path changed. ScriptedWorker replaces the
 * command table with callables set by the test, so one job can be held on a future while another
 * is requested. Of the two ways to hand over a job, send is expected to block the caller until the
 * running job returned, while post keeps the request for later.
 */
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/jobs/job_status.h"
#include "support/bay_fixture.h"
#include "support/worker_messages.h"

#include "disk/time_out.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadStorage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;
using Messages = std::vector<std::pair<int, std::string>>;

class Workers : public BayTest {};

TEST_F(Workers, UnknownCommandsAnswerOnceWithUnsupportedInstruction)
{
    DiskCom com("/dev/nvme0", "SN");
    DiskBCom bcom("/dev/nvme0", "SN");
    WorkerMessages com_messages(com);
    WorkerMessages bcom_messages(bcom);
    // The whole vector is compared, so a second answer after the -2 would fail the test too.
    const Messages unsupported = {{-2, "Unsupported instruction!"}};
    EXPECT_EQ(run_job(com, com_messages, "erase"), unsupported);
    EXPECT_EQ(run_job(bcom, bcom_messages, "erase"), unsupported);
    EXPECT_EQ(run_job(bcom, bcom_messages, "smart"), unsupported);
}

namespace {
// A worker whose jobs the test controls.
class ScriptedWorker : public DiskWorker {
public:
    ScriptedWorker() : DiskWorker("/dev/nvme0", "SN", false) {}
    // The jobs call first and second, which are members of this class and are destroyed before the
    // base destructor runs. The wait therefore has to happen here.
    ~ScriptedWorker() override { wait_for_job(); }
    // Has to be set before "first" is requested, since calling an empty std::function throws.
    std::function<void(const JobRequest&)> first;
    std::function<void(const JobRequest&)> second;

protected:
    std::vector<Command> commands() override
    {
        return {{"first", [this](const JobRequest& r) { first(r); }},
                {"second", [this](const JobRequest& r) { second(r); }},
                {"fail", [this](const JobRequest& r) {
                     guarded("fail", {"Failed(Timeout)!", "Failed({})!", true, false}, [&] {
                         // The argument is read inside guarded, so a missing one is reported like
                         // any other exception of the job.
                         if (r.arg(0).as_bool()) {
                             throw time_out_error();
                         }
                         throw std::runtime_error("boom");
                     });
                 }}};
    }
};
}  // namespace

TEST_F(Workers, ASecondRequestStartsOnlyAfterTheFirstReturned)
{
    ScriptedWorker worker;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_saw_first_done{false};
    worker.first = [&](const JobRequest&) {
        released.wait();
        first_done = true;
    };
    worker.second = [&](const JobRequest&) { second_saw_first_done = first_done.load(); };

    std::atomic<bool> first_done_when_send_returned{false};

    worker.send("first");
    // send gets its own thread because it is expected to block. Called directly here, it would
    // never return, since the release is given only further down.
    auto sender = std::async(std::launch::async, [&] {
        worker.send("second");
        first_done_when_send_returned = first_done.load();
    });
    // A send that does not wait for the running job returns at once; this gives it the chance to
    // show it. What is asserted below holds however long this takes.
    sender.wait_for(std::chrono::milliseconds(50));
    release.set_value();
    sender.get();
    // The second job may still be running when send returns, so its flag is read only after this
    // wait.
    worker.wait();
    EXPECT_TRUE(first_done_when_send_returned) << "send blocks until the running job returned";
    EXPECT_TRUE(second_saw_first_done);
}

namespace {
// Holds a job's thread in its last step until released: Qt deletes a thread's QThreadStorage
// data after the thread has told its end (`finished`).
struct HeldAtThreadEnd {
    std::shared_future<void> released;
    ~HeldAtThreadEnd() { released.wait(); }
};
}  // namespace

TEST_F(Workers, AKeptRequestWaitsForTheEndedThreadWithoutHoldingUpTheWorkersOwnThread)
{
    ScriptedWorker worker;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> release_given{false};
    // Both the guard thread and the test body may call this. The exchange lets just one of them
    // through, because a second set_value on the same promise throws.
    const auto give_release = [&] {
        if (!release_given.exchange(true))
            release.set_value();
    };
    // Static, so that the storage outlives the job threads: Qt needs it to still exist when it
    // deletes a thread's data.
    static QThreadStorage<HeldAtThreadEnd*> held_at_end;
    std::mutex ran_mutex;
    std::vector<std::string> ran;
    const auto record = [&](const std::string& job) {
        std::lock_guard<std::mutex> lock(ran_mutex);
        ran.push_back(job);
    };
    worker.first = [&](const JobRequest&) {
        // The storage takes ownership. The job itself returns at once, but its thread cannot end
        // before the release. The second job stores nothing, so its thread is not held.
        held_at_end.setLocalData(new HeldAtThreadEnd{released});
        record("first");
    };
    worker.second = [&](const JobRequest&) { record("second"); };
    // Connected after the worker's own listener: once this one has run, the worker has heard of
    // the end of the first job's thread.
    QObject probe;
    int ends_handled = 0;
    // The queued connection runs the lambda on the thread of probe, which is this one, during
    // processEvents. That is why ends_handled can be a plain int.
    QObject::connect(
        &worker, &QThread::finished, &probe, [&] { ++ends_handled; }, Qt::QueuedConnection);
    // Only a worker that waits for the held thread needs this: the test then fails instead of
    // hanging.
    std::atomic<bool> released_by_guard{false};
    std::thread guard([&] {
        // Waiting on the future rather than sleeping lets the guard end as soon as the test gives
        // the release.
        if (released.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            released_by_guard = true;
            give_release();
        }
    });

    worker.post("first");
    worker.post("second");
    while (ends_handled == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(released_by_guard) << "the worker's thread waited for the ended job's thread";
    {
        std::lock_guard<std::mutex> lock(ran_mutex);
        // The first thread has announced its end but is still held in its cleanup, so the second
        // job must not have started.
        EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    }

    give_release();
    while (ends_handled < 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A std::thread that is still joinable when destroyed terminates the program. The release is
    // already given, so this join is short.
    guard.join();
    std::lock_guard<std::mutex> lock(ran_mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"})) << "kept requests keep their order";
}

TEST_F(Workers, FailureHandlersReportAndTraceAsConfigured)
{
    const auto previous = std::filesystem::current_path();
    const auto scratch = std::filesystem::temp_directory_path() / "ondrel-worker-test";
    std::filesystem::create_directories(scratch);
    std::filesystem::remove(scratch / "error.txt");
    // error.txt is looked up by relative path, so the test moves to a directory where no such file
    // is left from an earlier run.
    std::filesystem::current_path(scratch);

    ScriptedWorker worker;
    WorkerMessages messages(worker);
    // The exception text replaces the braces: "Failed({})!" with "boom" gives "Failed(boom)!" and
    // code -1. A timeout uses its fixed text and code -4, and only that case leaves error.txt.
    EXPECT_EQ(run_job(worker, messages, "fail", {false}), (Messages{{-1, "Failed(boom)!"}}));
    EXPECT_FALSE(std::filesystem::exists("error.txt"));
    EXPECT_EQ(run_job(worker, messages, "fail", {true}), (Messages{{-4, "Failed(Timeout)!"}}));
    EXPECT_TRUE(std::filesystem::exists("error.txt"));
    const auto missing = run_job(worker, messages, "fail");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, -1) << "a missing argument fails the job, not the worker";
    // The code asks for arg(0), while the message counts from one.
    EXPECT_NE(missing[0].second.find("needs argument 1"), std::string::npos);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch);
}

TEST_F(Workers, RelocationAdoptsOnlyTheDriveWithTheSameSerialNumber)
{
    add_nvme("MINE", "0000:03:00.0", "0000:00:1c.4");
    add_nvme("OTHER", "0000:04:00.0", "0000:00:1c.5");
    DiskCom worker("/dev/nvme9", "MINE");
    // nvme1 exists but has the serial number OTHER, and nvme7 was not added. Both are refused and
    // leave the worker's path as it was.
    EXPECT_FALSE(worker._relocated("/dev/nvme1"));
    EXPECT_FALSE(worker._relocated("/dev/nvme7"));
    EXPECT_EQ(worker.disk_name(), "/dev/nvme9");
    EXPECT_TRUE(worker._relocated("/dev/nvme0"));
    EXPECT_EQ(worker.disk_name(), "/dev/nvme0");
}

TEST_F(Workers, TheRelocationWaitFindsTheDriveUnderANewPath)
{
    auto mine = add_nvme("MINE", "0000:03:00.0", "0000:00:1c.4");
    // Read while the drive is still present, because the wait needs the port after the removal.
    const std::string port = bay->port_of(*mine);
    DiskCom worker("/dev/nvme0", "MINE");
    bay->write_file(port + "/remove", "1");
    add_nvme("NEWCOMER", "0000:04:00.0", "0000:00:1c.5");  // takes nvme0 meanwhile
    // The old path now belongs to NEWCOMER, so finding something at nvme0 is not enough. The
    // serial number decides, and MINE comes back as nvme1.
    EXPECT_TRUE(worker.wait_for_drive(port));
    EXPECT_EQ(worker.disk_name(), "/dev/nvme1");
    EXPECT_EQ(bay->node_of(*mine), "/dev/nvme1");
}

TEST_F(Workers, TheRelocationWaitGivesUpAfter24Rounds)
{
    add_sata("SATA", "sda");
    DiskCom worker("/dev/sg5", "GONE");
    EXPECT_FALSE(worker.wait_for_drive(std::nullopt));
    const auto sleeps = clock->sleeps();
    // Together 24 x (5000 + 1000) ms, which is 144 s of recorded sleep before the worker gives up.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), Milliseconds(5000)), 24);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), Milliseconds(1000)), 24) << "one listing per round";
}
