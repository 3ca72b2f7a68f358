// The relocation wait after a restart: 24 rounds of a 5-second pause, a rescan of the drive's
// port and a listing, whose pauses watch the kernel's device events. Which round found the
// drive shows in the port rescans (each writes the bridge's "rescan" file twice) and in the
// listings (each sleeps its one second first), counted on the emulated bay and its virtual clock.
#include "disk/jobs/disk_com.h"
#include "support/bay_fixture.h"
#include "support/worker_messages.h"

#include <algorithm>
#include <functional>

using namespace ondrel;
using namespace std::string_literals;

namespace {

// A virtual clock that, once, runs an action on the thread whose sleep first reaches its time.
class AlarmClock : public emulator::VirtualClock {
public:
    void set_alarm(Milliseconds after, std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock(alarm_mutex_);
        alarm_at_ = now() + after;
        action_ = std::move(action);
    }
    void sleep_for(Milliseconds duration) override
    {
        VirtualClock::sleep_for(duration);
        std::function<void()> due;
        {
            std::lock_guard<std::mutex> lock(alarm_mutex_);
            if (action_ && now() >= alarm_at_) {
                due = std::exchange(action_, {});
            }
        }
        if (due) {
            due();
        }
    }

private:
    std::mutex alarm_mutex_;
    std::chrono::system_clock::time_point alarm_at_;
    std::function<void()> action_;
};

// The bay's view without device events, as a machine that offers none.
class EventlessView : public SystemView {
public:
    explicit EventlessView(std::shared_ptr<SystemView> view) : view_(std::move(view)) {}
    std::string lspci() override { return view_->lspci(); }
    std::vector<MountEntry> mounts() override { return view_->mounts(); }
    bool exists(const std::string& path) override { return view_->exists(path); }
    std::optional<std::vector<std::string>> list_dir(const std::string& path) override { return view_->list_dir(path); }
    std::string resolve(const std::string& path) override { return view_->resolve(path); }
    std::optional<DeviceNumber> file_system_device(const std::string& path) override
    {
        return view_->file_system_device(path);
    }
    std::optional<DeviceNumber> block_node_device(const std::string& path) override
    {
        return view_->block_node_device(path);
    }
    std::optional<std::vector<std::string>> swap_areas() override { return view_->swap_areas(); }
    bool write_file(const std::string& path, const std::string& text) override { return view_->write_file(path, text); }
    std::unique_ptr<DeviceEventWatch> watch_device_events() override { return nullptr; }

private:
    std::shared_ptr<SystemView> view_;
};

// Uevents of devices that are not the waiting drive, as the kernel sends them (the other drive
// is the controller nvme1 at 0000:04:00.0), and one the parser refuses.
const std::string OTHER_DRIVE_ADDED =
    "add@/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/nvme/nvme1\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/nvme/nvme1\0"
    "SUBSYSTEM=nvme\0MAJOR=241\0MINOR=1\0DEVNAME=nvme1\0SEQNUM=5001\0"s;
const std::string OTHER_DRIVE_CHANGED =
    "change@/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/nvme/nvme1\0"
    "ACTION=change\0DEVPATH=/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/nvme/"
    "nvme1\0SUBSYSTEM=nvme\0MAJOR=241\0MINOR=1\0DEVNAME=nvme1\0SEQNUM=5002\0"s;
const std::string MALFORMED =
    "add@/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/nvme/nvme1\0ACTION=add\0"
    "DEVPATH=/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme0\0SUBSYSTEM=nvme\0"s;

}  // namespace

class RelocationWait : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        alarm = std::make_shared<AlarmClock>();
        clock = alarm;
        install_clock(clock);
    }

    struct Restarted {
        std::string node;
        std::optional<std::string> port;
    };

    // An NVMe drive in a hot-plug slot that comes back on its own 12 s after its restart, beside
    // another drive (nvme1). Waiting from the restart, the first port scan's pauses and round 1
    // with its port scan and listing take 7.2 s: the drive boots in the pause of round 2.
    Restarted restart_hot_plug_drive()
    {
        auto mine = add_nvme("MINE", "0000:03:00.0", "0000:00:1c.4");
        add_nvme("OTHER", "0000:04:00.0", "0000:00:1c.5");
        bay->set_hot_plug("0000:03:00.0");
        bay->set_boot_time(*mine, Milliseconds(12000));
        const Restarted restarted{bay->node_of(*mine), bay->port_of(*mine)};
        mine->restart();
        return restarted;
    }

    // A SATA drive that comes back 8 s after its restart under sg1, as a device plugged in
    // meanwhile took sg0: it boots in the pause of round 2.
    Restarted restart_renamed_sata_drive()
    {
        auto mine = add_sata("MINE", "sda");
        bay->set_boot_time(*mine, Milliseconds(8000));
        bay->take_names_when_away(*mine);
        const Restarted restarted{bay->node_of(*mine), std::nullopt};
        mine->restart();
        return restarted;
    }

    std::size_t port_scans() const
    {
        const auto writes = bay->sysfs_writes();
        const auto rescans = std::count_if(writes.begin(), writes.end(), [](const std::string& write) {
            return write.find("/pci_bus/") != std::string::npos;
        });
        return static_cast<std::size_t>(rescans) / 2;
    }

    std::size_t listings() const
    {
        const auto sleeps = clock->sleeps();
        return static_cast<std::size_t>(std::count(sleeps.begin(), sleeps.end(), Milliseconds(1000)));
    }

    std::shared_ptr<AlarmClock> alarm;
};

struct ReturnCase {
    const char* name;
    bool sata;         // the renamed SATA drive, else the hot-plug NVMe drive
    bool events_lost;  // the bay delivers no event
    std::size_t port_scans;
    std::size_t listings;
    const char* node;  // where the drive is found
};

// With its event the drive is found in the pause of round 2: neither round 2's port scan nor its
// listing runs. Without it, round 2's port scan (NVMe) or listing (SATA, under its new node)
// finds it.
const ReturnCase RETURN_CASES[] = {
    {"NvmeFoundByItsEvent", false, false, 2, 1, "/dev/nvme0"},
    {"NvmeWithTheEventLostFoundByTheNextPortScan", false, true, 3, 1, "/dev/nvme0"},
    {"RenamedSataFoundByItsEvent", true, false, 0, 1, "/dev/sg1"},
    {"RenamedSataWithTheEventLostFoundByTheNextListing", true, true, 0, 2, "/dev/sg1"},
};

void PrintTo(const ReturnCase& which, std::ostream* out)
{
    *out << which.name;
}

class DriveReturns : public RelocationWait, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(DriveReturns, InThePauseOfItsEventOrElseByTheRounds)
{
    const ReturnCase& which = GetParam();
    bay->set_events_lost(which.events_lost);
    const Restarted restarted = which.sata ? restart_renamed_sata_drive() : restart_hot_plug_drive();
    DiskCom worker(restarted.node, "MINE");
    std::vector<std::string> moves;
    QObject::connect(
        &worker, &DiskWorker::moved, &worker,
        [&moves](const QString& from, const QString& to) { moves.push_back((from + " > " + to).toStdString()); },
        Qt::DirectConnection);
    ASSERT_TRUE(worker.wait_for_drive(restarted.port));
    EXPECT_EQ(worker.disk_name(), which.node);
    EXPECT_EQ(port_scans(), which.port_scans);
    EXPECT_EQ(listings(), which.listings);
    const std::vector<std::string> told = restarted.node == which.node
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{restarted.node + " > " + which.node};
    EXPECT_EQ(moves, told) << "a new node is told with the old one";
}

INSTANTIATE_TEST_SUITE_P(Restart, DriveReturns, ::testing::ValuesIn(RETURN_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// Events of another drive arrive before the first pause: the pauses go on, and the drive is
// found at its own event in round 2, as without them.
TEST_F(RelocationWait, EventsOfAnotherDrivesNodeDoNotEndThePause)
{
    for (const std::string& text : {OTHER_DRIVE_ADDED, OTHER_DRIVE_CHANGED}) {
        SCOPED_TRACE(text.substr(0, text.find('@')));
        TearDown();
        SetUp();
        const Restarted restarted = restart_hot_plug_drive();
        alarm->set_alarm(Milliseconds(1), [this, text] { bay->send_uevent(text); });
        DiskCom worker(restarted.node, "MINE");
        ASSERT_TRUE(worker.wait_for_drive(restarted.port));
        EXPECT_EQ(worker.disk_name(), "/dev/nvme0") << "not the other drive's node";
        EXPECT_EQ(port_scans(), 2u);
        EXPECT_EQ(listings(), 1u);
    }
}

// Without events the pauses are slept whole: the view offers none, or the watch breaks on an
// event it cannot read (and the job's log is told why).
TEST_F(RelocationWait, WithoutEventsThePausesAreSleptAndTheRoundsFindTheDrive)
{
    {
        SCOPED_TRACE("no events on this machine");
        install_system_view(std::make_shared<EventlessView>(bay->system_view()));
        const Restarted restarted = restart_hot_plug_drive();
        DiskCom worker(restarted.node, "MINE");
        WorkerMessages messages(worker);
        ASSERT_TRUE(worker.wait_for_drive(restarted.port));
        EXPECT_EQ(port_scans(), 3u);
        EXPECT_TRUE(messages.take().empty());
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("a broken watch");
        const Restarted restarted = restart_hot_plug_drive();
        alarm->set_alarm(Milliseconds(1), [this] { bay->send_uevent(MALFORMED); });
        DiskCom worker(restarted.node, "MINE");
        WorkerMessages messages(worker);
        ASSERT_TRUE(worker.wait_for_drive(restarted.port));
        EXPECT_EQ(worker.disk_name(), "/dev/nvme0");
        EXPECT_EQ(port_scans(), 3u);
        const auto told = messages.take();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, 0);
        EXPECT_NE(told[0].second.find("'status': 'report'"), std::string::npos) << told[0].second;
        EXPECT_NE(told[0].second.find("uevent"), std::string::npos) << told[0].second;
    }
}
