/*
 * Checks how drives are found, named and re-scanned, using an emulated bay in place of the real
 * device and sysfs trees. Tests add drives, mounts and bare nodes, then compare the listed nodes,
 * the recorded sysfs writes and the sleeps taken on the test clock. The order of the add calls
 * matters, because node numbers are handed out in that order: the first SATA drive becomes sg0 and
 * the first NVMe drive nvme0. Writes to remove and rescan change the bay, so later queries in the
 * same test see their effect. The two parsing tests at the end need no bay and work on plain text.
 */
#include "support/bay_fixture.h"
#include "disk/disk_driver.h"
#include "disk/platform/device.h"
#include "disk/platform/linux/linux_system_view.h"
#include "disk/platform/linux/nvme_passthrough.h"

using namespace ondrel;
using Strings = std::vector<std::string>;

class Discovery : public BayTest {};

// The root mount on sda2 leads to sda, whose generic node is sg1, so sg1 moves ahead of sg0 while
// the rest keep their order. The bare node sg12 is listed too, although no drive stands behind it.
TEST_F(Discovery, ListsCandidateNodesWithTheSystemDiskFirst)
{
    add_sata("B", "sdb");  // sg0
    add_sata("A", "sda");  // sg1
    bay->add_dev_node("sg12");
    add_nvme("N0", "0000:03:00.0", "0000:00:1c.4");
    add_nvme("N1", "0000:04:00.0", "0000:00:1c.5");
    bay->add_mount("/dev/sda2", "/");

    EXPECT_EQ(list_disks(), (Strings{"/dev/sg1", "/dev/sg0", "/dev/sg12", "/dev/nvme0", "/dev/nvme1"}));
    // One listing pauses once, for a full second.
    EXPECT_EQ(clock->sleeps(), std::vector<Milliseconds>{Milliseconds(1000)});
}

TEST_F(Discovery, ListsEveryNumberedControllerAndGenericNodeInDirectoryOrder)
{
    // /dev entries in the order the directory gives them, and whether each is a candidate: a
    // controller node nvme<N> or a SCSI generic node sg<N>, whatever the number's width.
    const struct {
        const char* name;
        bool listed;
    } entries[] = {
        {"nvme2", true}, {"nvme10", true},   {"nvme23", true},     {"sg10", true},      {"sg9", true},
        {"sg123", true}, {"nvme0n1", false}, {"nvme1n1p2", false}, {"nvme10n1", false}, {"sgx", false},
        {"sg", false},   {"nvme", false},    {"nvmex", false},     {"sg1a", false},     {"nvme-fabrics", false},
        {"sda", false},  {"sg_1", false},    {"nvme1 ", false},
    };
    // Filled in the same loop that adds the nodes, so the comparison checks the order as well as
    // the selection. Nothing is mounted, so no system disk is moved to the front.
    Strings expected;
    for (const auto& entry : entries) {
        bay->add_dev_node(entry.name);
        if (entry.listed)
            expected.push_back(std::string("/dev/") + entry.name);
    }
    EXPECT_EQ(list_disks(), expected) << "nothing is sorted: nvme10 stays where its entry is";
}

TEST_F(Discovery, SystemDiskName)
{
    add_sata("A", "sda");
    add_nvme("N0", "0000:03:00.0", "0000:00:1c.4");
    // Without any mount there is no system disk, and the name is empty rather than an error.
    EXPECT_EQ(device::get_system_disk_name(), "");

    // The root mount names a mapper device, which is followed through dm-0 to its member sda3 and
    // from there to the whole disk sda.
    bay->add_stacked_device("dm-0", {"sda3"}, "/dev/mapper/vg-root");
    bay->add_mount("/dev/mapper/vg-root", "/");
    EXPECT_EQ(device::get_system_disk_name(), "/dev/sda") << "the disk below the logical volume";
    EXPECT_EQ(list_disks(), (Strings{"/dev/sg0", "/dev/nvme0"}));

    bay->add_mount("/dev/nvme0n1p1", "/boot");
    bay->add_mount("/dev/sda2", "/home");
    EXPECT_EQ(device::get_system_disk_name(), "/dev/nvme0") << "/boot wins over /";
    // The change of system disk also changes the listing: nvme0 now comes before sg0.
    EXPECT_EQ(list_disks(), (Strings{"/dev/nvme0", "/dev/sg0"}));
}

TEST_F(Discovery, SdToSg)
{
    add_sata("A", "sda");
    EXPECT_EQ(device::sd_to_sg("/dev/sda"), "/dev/sg0");
    // A path that is not an sd name is returned unchanged.
    EXPECT_EQ(device::sd_to_sg("/dev/nvme0"), "/dev/nvme0");
    // For an sd disk without a generic node the result is the bare name without /dev/, so a caller
    // cannot assume that it gets a path.
    EXPECT_EQ(device::sd_to_sg("/dev/sdq"), "sdq");
    EXPECT_EQ(device::sd_to_sg(""), "");
}

// N2 sits behind a switch port below 1b.0. The removal is written at 1b.0 itself and takes the
// switch and the drive with it, so one write per top bridge is enough. The system disk's bridge
// 1d.0 gets no write.
TEST_F(Discovery, FullRescanKeepsTheSystemDisksBridgeAndRemovesTheRest)
{
    add_nvme("SYS", "0000:3b:00.0", "0000:00:1d.0");  // nvme0, the system disk
    add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    bay->add_bridge("0000:00:1b.0");
    bay->add_switch_port("0000:04:00.0", "0000:00:1b.0");
    bay->add_nvme(std::make_shared<emulator::VirtualNvmeDrive>("N2", "M", "1"), "0000:05:00.0", "0000:04:00.0");
    bay->add_mount("/dev/nvme0n1p2", "/");

    EXPECT_EQ(scan_device(), 0);
    EXPECT_EQ(bay->sysfs_writes(),
              (Strings{"/sys/devices/pci0000:00/0000:00:1c.4/remove <- 1",
                       "/sys/devices/pci0000:00/0000:00:1b.0/remove <- 1", "/sys/bus/pci/rescan <- 1"}));
    // One pause covers the whole re-scan, however many bridges were removed.
    EXPECT_EQ(clock->sleeps(), std::vector<Milliseconds>{Milliseconds(500)});
    EXPECT_EQ(list_disks(), (Strings{"/dev/nvme0", "/dev/nvme1", "/dev/nvme2"}));
}

TEST_F(Discovery, FullRescanWithoutNvmeStillAsksTheBus)
{
    add_sata("A", "sda");
    EXPECT_EQ(scan_device("*"), 0);
    EXPECT_EQ(bay->sysfs_writes(), Strings{"/sys/bus/pci/rescan <- 1"});
    EXPECT_EQ(clock->slept(), Milliseconds(500));
    // An empty port is accepted as success but writes nothing, so the count below stays at the one
    // bus rescan from the call before.
    EXPECT_EQ(scan_device(std::nullopt), 0) << "a SATA drive has no port";
    EXPECT_EQ(bay->sysfs_writes().size(), 1u);
}

// With no disk in use both bridges are removed, and both controllers are probed afresh. EARLY has
// the lower bus address and takes nvme0, which LATE held before, so a node path must not be kept
// across a re-scan.
TEST_F(Discovery, ARescannedControllerMayComeBackUnderAnotherIndex)
{
    auto late = add_nvme("LATE", "0000:05:00.0", "0000:00:1c.5");    // nvme0
    auto early = add_nvme("EARLY", "0000:03:00.0", "0000:00:1c.4");  // nvme1
    EXPECT_EQ(bay->node_of(*late), "/dev/nvme0");
    EXPECT_EQ(scan_device(), 0);
    EXPECT_EQ(bay->node_of(*early), "/dev/nvme0") << "probed in bus order";
    EXPECT_EQ(bay->node_of(*late), "/dev/nvme1");
}

// Unlike the full re-scan, this removes the drive's own function and leaves the bridge in place.
// The rescan is then written to the bus directory below that bridge, because the function's own
// directory is gone by then.
TEST_F(Discovery, PortRescanRemovesTheFunctionAndRescansItsBusTwice)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    const std::string port = bay->port_of(*drive);
    EXPECT_EQ(list_ports(), Strings{port});
    EXPECT_EQ(scan_device(port), 0);
    EXPECT_EQ(bay->sysfs_writes(),
              (Strings{port + "/remove <- 1", "/sys/devices/pci0000:00/0000:00:1c.4/pci_bus/0000:03/rescan <- 1",
                       "/sys/devices/pci0000:00/0000:00:1c.4/pci_bus/0000:03/rescan <- 1"}));
    // 500 ms, then 300 ms twice, for three writes in all.
    EXPECT_EQ(clock->sleeps(), (std::vector<Milliseconds>{Milliseconds(500), Milliseconds(300), Milliseconds(300)}));
    EXPECT_EQ(bay->node_of(*drive), "/dev/nvme0");
    EXPECT_EQ(DeviceDriver(port).get_disk_name(), "/dev/nvme0");
}

TEST_F(Discovery, PortQueries)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    const std::string port = bay->port_of(*drive);
    DeviceDriver device(port);
    EXPECT_EQ(device.bus_type(), "NVME");
    EXPECT_TRUE(device.is_disk_connected());
    EXPECT_EQ(nvme::get_port_name("/dev/nvme0"), port);

    // The function keeps its sysfs entry here, so the check cannot rely on the directory being
    // present.
    bay->set_function_gone("0000:03:00.0", true);
    EXPECT_FALSE(device.is_disk_connected()) << "a function reading back all ones is gone";
    bay->set_function_gone("0000:03:00.0", false);

    bay->add_controller_entry("0000:03:00.0", "nvme9");
    EXPECT_EQ(device.get_disk_name(), "/dev/nvmex") << "two controllers under one port";

    bay->write_file(port + "/remove", "1");
    EXPECT_FALSE(device.is_disk_connected());
    // No controller gives the same placeholder as two controllers, so /dev/nvmex means that no
    // single controller was found and is not a node to open.
    EXPECT_EQ(device.get_disk_name(), "/dev/nvmex");
    EXPECT_FALSE(nvme::is_disk_connected(""));
    EXPECT_EQ(list_ports(), Strings{});
}

// The network mount is dropped, which makes the vfat line the second result. In the mount table
// \040 is the octal code of a space (decimal 32) and must be decoded for the path to match a real
// directory.
TEST(MountParsing, KeepsLocalFileSystemsAndUnescapesFields)
{
    const auto mounts = parse_mounts(
        "/dev/sda2 / ext4 rw 0 0\n"
        "server:/x /mnt/net nfs4 rw 0 0\n"
        "/dev/sdb1 /media/my\\040disk vfat rw 0 0\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].device, "/dev/sda2");
    EXPECT_EQ(mounts[1].mount_point, "/media/my disk");
}

// Fields are separated by a mix of spaces and tabs. A swap file is returned just like a swap
// partition, with its escaped space decoded.
TEST(SwapParsing, TakesTheFirstFieldAfterTheHeading)
{
    EXPECT_EQ(parse_swaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                          "/dev/nvme0n1p3                          partition\t8388604\t\t0\t\t-2\n"
                          "/swap\\040file                          file\t\t1048572\t\t0\t\t-3\n"),
              (Strings{"/dev/nvme0n1p3", "/swap file"}));
}
