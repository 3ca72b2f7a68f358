/*
 * Restarts drives in the emulated bay and checks when they come back, under which node and with
 * which firmware. A restart removes the node at once. An NVMe drive here returns when its port is
 * rescanned, a SATA drive when the test clock has moved far enough, and away_rounds can delay or
 * prevent either. Names are given out again on return, so the tests look a drive up with node_of()
 * and confirm its serial number where a name may have changed hands.
 */
#include "disk/disk_base.h"
#include "disk/disk_driver.h"
#include "disk/platform/device.h"
#include "emulator/firmware_image.h"
#include "support/bay_fixture.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace ondrel;

class BayRestart : public BayTest {};

TEST_F(BayRestart, AnNvmeDriveComesBackAtTheNextRescanOfItsPortRunningTheCommittedImage)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    const std::string port = bay->port_of(*drive);
    DiskBase base("/dev/nvme0");
    base.download_microcode(emulator::make_firmware_image({"2.0", "CFG"}), "PV");
    drive->restart();
    EXPECT_EQ(bay->node_of(*drive), "");
    // base still holds the descriptor it opened before the restart. The node coming back does not
    // revive it, which is why the version check at the end opens a new DiskBase.
    EXPECT_THROW(base.read_identify(), std::system_error) << "the old descriptor is stale";
    EXPECT_FALSE(DeviceDriver(port).is_disk_connected());

    EXPECT_EQ(scan_device(port), 0);
    EXPECT_EQ(bay->node_of(*drive), "/dev/nvme0");
    EXPECT_EQ(DiskBase("/dev/nvme0").read_identify().at("product version").as_text(), "2.0");
}

// A drive also restarts outside any command, as when its power is cycled, and many at once: each
// restart changes the bay under the bay's lock, told to a device watch as it is.
TEST_F(BayRestart, DrivesRestartedAtOnceFromThreadsOfTheirOwnEachLeaveAndComeBack)
{
    // Eight is the upper limit for this layout: the index becomes the PCI function number of the
    // bridge, which runs from 0 to 7.
    constexpr int PAIRS = 8;
    std::vector<std::shared_ptr<emulator::VirtualDrive>> drives;
    std::vector<std::string> ports;
    for (int index = 0; index < PAIRS; ++index) {
        const std::string number = std::to_string(index);
        auto nvme = add_nvme("N" + number, "0000:0" + std::to_string(index + 1) + ":00.0", "0000:00:1c." + number);
        // Just the NVMe ports are kept, because the SATA drives return by the clock and need no
        // rescan.
        ports.push_back(bay->port_of(*nvme));
        drives.push_back(nvme);
        drives.push_back(add_sata("S" + number, std::string("sd") + static_cast<char>('a' + index)));
    }
    const auto watch = bay->system_view()->watch_device_events();  // each removal is told
    ASSERT_NE(watch, nullptr);

    std::atomic<bool> go{false};
    std::vector<std::thread> restarts;
    for (const auto& drive : drives) {
        // The threads spin on the flag until all of them exist, so that the restarts overlap. Each
        // holds its own shared_ptr copy of the drive, while go is captured by reference and must
        // outlive the joins below.
        restarts.emplace_back([&go, drive] {
            while (!go)
                std::this_thread::yield();
            drive->restart();
        });
    }
    go = true;
    for (auto& restart : restarts)
        restart.join();

    int removals = 0;
    while (const auto event = watch->next_event(Milliseconds(0)))
        removals += event->action == "remove" ? 1 : 0;
    EXPECT_EQ(removals, 2 * PAIRS);
    for (const auto& drive : drives)
        EXPECT_EQ(bay->node_of(*drive), "") << drive->serial();

    for (const std::string& port : ports)
        scan_device(port);
    clock->advance(Milliseconds(3000));
    EXPECT_EQ(list_disks().size(), static_cast<std::size_t>(2 * PAIRS));
    // A set drops duplicates, so two drives sharing a node would leave fewer than 16 entries. One
    // missing drive would still add the empty string and keep the count at 16, hence the separate
    // check for "".
    std::set<std::string> nodes;
    for (const auto& drive : drives)
        nodes.insert(bay->node_of(*drive));
    EXPECT_EQ(nodes.size(), drives.size()) << "every drive back under a node of its own";
    EXPECT_EQ(nodes.count(""), 0u);
}

TEST_F(BayRestart, ADriveCanStayAwayForSomeRescansOrForEver)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    const std::string port = bay->port_of(*drive);
    drive->away_rounds = 3;  // rescan requests it lets pass: a port scan asks twice
    drive->restart();
    // This port scan uses up two of the three rounds and leaves one. The drive is still away after
    // the full scan, and the next port scan brings it back.
    scan_device(port);
    scan_device();
    EXPECT_EQ(bay->node_of(*drive), "");
    scan_device(port);
    EXPECT_EQ(bay->node_of(*drive), "/dev/nvme0");

    // A negative count never runs out: the five port scans below make ten requests and the drive
    // stays away.
    drive->away_rounds = -1;
    drive->restart();
    for (int i = 0; i < 5; ++i) {
        scan_device(port);
    }
    EXPECT_EQ(bay->node_of(*drive), "");
}

TEST_F(BayRestart, ASataDriveComesBackOnItsOwnAfterAFewSeconds)
{
    auto first = add_sata("S1", "sda");
    auto second = add_sata("S2", "sdb");
    first->restart();
    EXPECT_EQ(bay->node_of(*first), "");
    EXPECT_EQ(list_disks(), std::vector<std::string>{"/dev/sg1"}) << "not back after one second";
    clock->advance(Milliseconds(3000));
    EXPECT_EQ(list_disks().size(), 2u);
    EXPECT_EQ(bay->node_of(*first), "/dev/sg0");

    // The same setting holds back a SATA drive, which would otherwise return by the clock alone; a
    // full minute makes no difference.
    second->away_rounds = -1;
    second->restart();
    clock->advance(Milliseconds(60000));
    EXPECT_EQ(list_disks(), std::vector<std::string>{"/dev/sg0"});
}

// A device plugged in while a drive is away takes the lowest free names, which are the drive's
// own: the drive comes back under the next free ones and keeps them.
TEST_F(BayRestart, ADeviceThatTookTheNamesOfAnAwayDriveRenamesIt)
{
    auto renamed = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    add_nvme("N2", "0000:04:00.0", "0000:00:1c.5");
    const std::string port = bay->port_of(*renamed);
    bay->take_names_when_away(*renamed);
    renamed->restart();
    scan_device(port);
    EXPECT_EQ(bay->node_of(*renamed), "/dev/nvme2");
    const auto dev = bay->system_view()->list_dir("/dev").value();
    EXPECT_NE(std::find(dev.begin(), dev.end(), "nvme0"), dev.end()) << "the newcomer holds the old name";
    EXPECT_THROW(DiskBase("/dev/nvme0").read_identify(), std::system_error) << "and is no drive of ours";
    EXPECT_EQ(DiskBase("/dev/nvme2").read_identify().at("serial number").as_text(), "N1");
    // nvme0 still belongs to the newcomer and nvme1 to N2. Nothing takes nvme2 during this second
    // absence, so the request to take names applied to the first restart only.
    renamed->restart();
    scan_device(port);
    EXPECT_EQ(bay->node_of(*renamed), "/dev/nvme2") << "the lowest free number is still 2";

    auto sata = add_sata("S1", "sda");
    add_sata("S2", "sdb");
    bay->take_names_when_away(*sata);
    sata->restart();
    clock->advance(Milliseconds(3000));
    auto listed = list_disks();
    std::sort(listed.begin(), listed.end());
    // Six nodes for four drives: /dev/nvme0 and /dev/sg0 belong to the newcomers. The listing goes
    // by node, so being listed does not mean that a device can be identified.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "/dev/sg0", "/dev/sg1", "/dev/sg2"}));
    EXPECT_EQ(bay->node_of(*sata), "/dev/sg2");
    EXPECT_EQ(device::sd_to_sg("/dev/sdc"), "/dev/sg2") << "its disk is sdc now";
    // The serial number settles that the drive behind sg2 is the one that was sg0 before the
    // restart.
    EXPECT_EQ(DiskBase("/dev/sg2").read_identify().at("serial number").as_text(), "S1");
}
