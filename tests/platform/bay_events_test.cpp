// The bay's kernel device events and the return of restarted drives. The expected DEVPATHs are
// where the kernel puts the devices: an NVMe controller below its PCI function
// (.../<function>/nvme/nvmeN), a SCSI generic node below its SCSI device on the host adapter
// (.../ata<port>/host<H>/target<H>:0:0/<H>:0:0:0/scsi_generic/sgN).
#include "disk/errors.h"
#include "disk/disk_driver.h"
#include "disk/platform/device.h"
#include "support/bay_fixture.h"

using namespace ondrel;
using namespace std::string_literals;

namespace {

// The parts of an event that the tests compare. The sequence number is left out, so expected lists
// do not have to predict it.
struct Seen {
    std::string action, devname, subsystem, devpath;
    bool operator==(const Seen& other) const
    {
        return action == other.action && devname == other.devname && subsystem == other.subsystem &&
               devpath == other.devpath;
    }
};

// GoogleTest finds this operator through the type's namespace and prints readable events when two
// lists differ; without it a failure shows raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << seen.action << " " << seen.devname << " (" << seen.subsystem << ") " << seen.devpath;
}

// Every event the watch holds now, taken without waiting.
std::vector<Seen> take_all(DeviceEventWatch& watch)
{
    std::vector<Seen> seen;
    // Each event is consumed as it is read, so a second call returns just what arrived since the
    // first. The loop ends at the first empty result.
    while (const auto event = watch.next_event(Milliseconds(0))) {
        seen.push_back({event->action, event->devname, event->subsystem, event->devpath});
    }
    return seen;
}

// These paths depend on how a test fills the bay. The NVMe path needs bridge 0000:00:1c.4 and
// function 0000:03:00.0. The SATA paths follow the order of add_sata(): the first drive gets ata1,
// host0 and sg0, the second ata2, host1 and sg1.
const std::string NVME0_PATH = "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme0";
const std::string SG0_PATH = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/scsi_generic/sg0";
const std::string SG1_PATH = "/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/scsi_generic/sg1";

}  // namespace

class BayEvents : public BayTest {};

TEST_F(BayEvents, ARestartSendsTheRemovalAndTheReturnOfTheControllerOrGenericNode)
{
    auto nvme = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    auto first = add_sata("S1", "sda");
    auto second = add_sata("S2", "sdb");
    const auto watch = bay->system_view()->watch_device_events();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(take_all(*watch).empty()) << "what happened before the watch opened is not told";

    nvme->restart();
    scan_device(bay->port_of(*nvme));
    EXPECT_EQ(take_all(*watch),
              (std::vector<Seen>{{"remove", "nvme0", "nvme", NVME0_PATH}, {"add", "nvme0", "nvme", NVME0_PATH}}))
        << "the namespace node nvme0n1 is a block device: no event of these subsystems";

    second->restart();
    first->restart();
    clock->advance(Milliseconds(3000));
    list_disks();
    // Removals are told in the order of the restarts, sg1 before sg0. Both drives are due back by
    // the time the clock has moved 3 s, and their returns come as sg0, then sg1, so this order
    // does not mirror the restarts.
    EXPECT_EQ(take_all(*watch), (std::vector<Seen>{{"remove", "sg1", "scsi_generic", SG1_PATH},
                                                   {"remove", "sg0", "scsi_generic", SG0_PATH},
                                                   {"add", "sg0", "scsi_generic", SG0_PATH},
                                                   {"add", "sg1", "scsi_generic", SG1_PATH}}));
}

TEST_F(BayEvents, ANewcomerTakingTheNodeSendsItsOwnEvent)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    // The second drive occupies nvme1. Once the newcomer has taken nvme0, the lowest number left
    // for the returning drive is 2.
    add_nvme("N2", "0000:04:00.0", "0000:00:1c.5");
    const auto watch = bay->system_view()->watch_device_events();
    bay->take_names_when_away(*drive);
    drive->restart();
    scan_device(bay->port_of(*drive));
    // The returning drive has a new name but the same PCI function, 0000:03:00.0, in its path. The
    // newcomer reuses the name nvme0 under a different path, so a name alone does not tell which
    // device an event is about.
    EXPECT_EQ(
        take_all(*watch),
        (std::vector<Seen>{{"remove", "nvme0", "nvme", NVME0_PATH},
                           {"add", "nvme0", "nvme", "/devices/virtual/nvme-fabrics/ctl/nvme0"},
                           {"add", "nvme2", "nvme", "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme2"}}));
}

TEST_F(BayEvents, LostEventsAreNeverDelivered)
{
    auto drive = add_sata("S1", "sda");
    const auto watch = bay->system_view()->watch_device_events();
    bay->set_events_lost(true);
    drive->restart();
    clock->advance(Milliseconds(3000));
    EXPECT_EQ(list_disks(), std::vector<std::string>{"/dev/sg0"}) << "the drive is back";
    EXPECT_TRUE(take_all(*watch).empty());

    bay->set_events_lost(false);
    drive->restart();
    // The single event is the new removal: the clock has not moved since this restart, so the
    // return is not due. Had the lost removal and return been held back and delivered now, the
    // count would be 3.
    EXPECT_EQ(take_all(*watch).size(), 1u) << "the next event arrives again";
}

TEST_F(BayEvents, AForeignEventReachesTheWatchThroughTheParser)
{
    const auto watch = bay->system_view()->watch_device_events();
    // The message is a header followed by KEY=value fields, each ended by a zero byte. The s
    // suffix keeps the full length; a plain literal converted to std::string would stop at the
    // first zero. A field starting with an octal digit must not directly follow \0 in the same
    // literal, or the digit joins the escape.
    bay->send_uevent(
        "add@/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/scsi_generic/sg4\0"
        "ACTION=add\0DEVPATH=/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/"
        "scsi_generic/sg4\0SUBSYSTEM=scsi_generic\0MAJOR=21\0MINOR=4\0DEVNAME=sg4\0SEQNUM=9001\0"s);
    const auto event = watch->next_event(Milliseconds(0));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->node(), "/dev/sg4");
    EXPECT_EQ(event->seqnum, 9001u);

    // The header says /devices/x but DEVPATH says /devices/y, and DEVNAME and SEQNUM are absent.
    // Sending it succeeds; the error comes out of next_event(), so a caller of the watch has to
    // expect it there.
    bay->send_uevent("add@/devices/x\0ACTION=add\0DEVPATH=/devices/y\0SUBSYSTEM=nvme\0"s);
    EXPECT_THROW(watch->next_event(Milliseconds(0)), report_tool_error) << "a malformed event is refused";
}

// A drive comes back by itself once it has booted: a SATA drive always, an NVMe drive when its
// slot is hot-plug capable; in another slot it needs a rescan, which finds it only once booted.
TEST_F(BayEvents, EachDriveBootsInItsOwnTime)
{
    auto sata = add_sata("S1", "sda");
    auto hot = add_nvme("HOT", "0000:03:00.0", "0000:00:1c.4");
    auto cold = add_nvme("COLD", "0000:04:00.0", "0000:00:1c.5");
    bay->set_boot_time(*sata, Milliseconds(10000));
    bay->set_boot_time(*hot, Milliseconds(4000));
    bay->set_boot_time(*cold, Milliseconds(4000));
    bay->set_hot_plug("0000:03:00.0");
    const auto restarted = clock->now();
    // Moves the clock on to `ms` after the restarts and looks at /dev, which sleeps no time.
    const auto at = [&](int ms) {
        // Advances by what is left, not by ms itself, so time already spent since the restarts is
        // taken off: if 1000 ms have passed, at(3999) moves 2999. Calls must therefore go forward
        // in time.
        clock->advance(std::chrono::duration_cast<Milliseconds>(restarted + Milliseconds(ms) - clock->now()));
        bay->system_view()->list_dir("/dev");
    };
    for (const auto& drive : std::vector<emulator::VirtualDrive*>{sata.get(), hot.get(), cold.get()}) {
        drive->restart();
    }
    scan_device(bay->port_of(*cold));
    EXPECT_EQ(bay->node_of(*cold), "") << "a rescan before it has booted does not find it";

    // One millisecond short of the boot time, then exactly on it: the drive is due at 4000 ms, not
    // after it. The SATA checks at 9999 and 10000 test the same limit.
    at(3999);
    EXPECT_EQ(bay->node_of(*hot), "");
    at(4000);
    EXPECT_EQ(bay->node_of(*hot), "/dev/nvme0") << "back on its own at 4 s, without a rescan";
    EXPECT_EQ(bay->node_of(*cold), "") << "no hot-plug slot: it waits for a rescan";
    scan_device(bay->port_of(*cold));
    EXPECT_EQ(bay->node_of(*cold), "/dev/nvme1");

    at(9999);
    EXPECT_EQ(bay->node_of(*sata), "");
    at(10000);
    EXPECT_EQ(bay->node_of(*sata), "/dev/sg0");
}

TEST_F(BayEvents, AWatchWaitsThroughTheClockUntilADriveHasBooted)
{
    auto drive = add_sata("S1", "sda");
    bay->set_boot_time(*drive, Milliseconds(8000));
    const auto watch = bay->system_view()->watch_device_events();
    drive->restart();
    // Takes the removal out of the watch, so the next event can only be the return.
    ASSERT_EQ(take_all(*watch).size(), 1u) << "its removal";

    clock->clear();
    // The boot time is 8000 ms. This wait uses up 5000 and returns nothing; the next one may also
    // last 5000 but ends after the remaining 3000, when the drive appears.
    EXPECT_FALSE(watch->next_event(Milliseconds(5000)).has_value());
    const auto event = watch->next_event(Milliseconds(5000));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->action, "add");
    EXPECT_EQ(event->node(), "/dev/sg0");
    EXPECT_EQ(clock->sleeps(), (std::vector<Milliseconds>{Milliseconds(5000), Milliseconds(3000)}))
        << "the whole timeout, then up to the drive's return";
}
