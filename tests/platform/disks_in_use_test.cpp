// Which PCI devices a full re-scan may remove on real workstation layouts: never one at or
// above a disk in use, and none at all when what is in use cannot be worked out.
#include "support/bay_fixture.h"
#include "disk/disk_driver.h"
#include "disk/platform/device.h"

using namespace ondrel;
using Strings = std::vector<std::string>;

namespace {
// Ends with a slash, so that bridge paths can be appended directly.
const std::string ROOT = "/sys/devices/pci0000:00/";
const std::string RESCAN = "/sys/bus/pci/rescan <- 1";

// Builds the text the bay records for a removal. The argument may be a chain of bridges:
// 0000:00:1b.0/0000:05:00.0 names the second bridge below the first.
std::string removal(const std::string& bridge_path)
{
    return ROOT + bridge_path + "/remove <- 1";
}
}  // namespace

// nvme0 behind 1d.0 (the usual system disk slot), nvme1 behind 1c.4, nvme2 behind 1c.5.
class DisksInUse : public BayTest {
protected:
    // Nothing is mounted here; each test states what is in use. The drives get their indexes in
    // the order they are added, while removals are expected in bus order, so 1d.0 comes last
    // although it holds nvme0.
    void SetUp() override
    {
        BayTest::SetUp();
        add_nvme("SYS", "0000:3b:00.0", "0000:00:1d.0");
        add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
        add_nvme("N2", "0000:04:00.0", "0000:00:1c.5");
    }

    // Returns every write since the test began, not just those of this scan. A test that scans
    // twice has to cut off the earlier ones itself.
    Strings rescan_writes()
    {
        EXPECT_EQ(scan_device(), 0);
        return bay->sysfs_writes();
    }
};

// Both mounts lead to nvme0, one directly and one through dm-0, so bridge 1d.0 is kept and the
// other two are removed.
TEST_F(DisksInUse, RootOnLvmOverAnNvmeDrive)
{
    bay->add_stacked_device("dm-0", {"nvme0n1p3"}, "/dev/mapper/vg-root");
    bay->add_mount("/dev/nvme0n1p1", "/boot/efi", "vfat");
    bay->add_mount("/dev/mapper/vg-root", "/");
    EXPECT_EQ(device::get_system_disk_name(), "/dev/nvme0");
    EXPECT_EQ(rescan_writes(), (Strings{removal("0000:00:1c.4"), removal("0000:00:1c.5"), RESCAN}));
}

TEST_F(DisksInUse, RootOnMdOverTwoSataDrives)
{
    add_sata("A", "sda");  // sg0
    add_sata("B", "sdb");  // sg1
    bay->add_stacked_device("md0", {"sda2", "sdb2"});
    bay->add_mount("/dev/md0", "/");
    // An array has several member disks but the name holds just one, here the first. Code that
    // must recognise every member asks is_system_disk_node, which accepts both sg0 and sg1.
    EXPECT_EQ(device::get_system_disk_name(), "/dev/sda");
    EXPECT_TRUE(device::is_system_disk_node("/dev/sg0"));
    EXPECT_TRUE(device::is_system_disk_node("/dev/sg1"));
    EXPECT_FALSE(device::is_system_disk_node("/dev/nvme0"));
    // Bridge 1d.0 goes as well: it is spared for the disk behind it, not for its slot.
    EXPECT_EQ(rescan_writes(),
              (Strings{removal("0000:00:1c.4"), removal("0000:00:1c.5"), removal("0000:00:1d.0"), RESCAN}))
        << "no NVMe drive is in use";
}

TEST_F(DisksInUse, RootShownAsDevRoot)
{
    // No node called /dev/root is there to follow, so the mount is tied to nvme0n1p2 by device
    // number, and the system disk is found that way.
    bay->add_mount_of("nvme0n1p2", "/dev/root", "/");
    EXPECT_EQ(device::get_system_disk_name(), "/dev/nvme0");
    EXPECT_EQ(rescan_writes(), (Strings{removal("0000:00:1c.4"), removal("0000:00:1c.5"), RESCAN}));
}

TEST_F(DisksInUse, MountedDataDiskSwapAndDeviceMapperMembersAreKept)
{
    bay->add_mount("/dev/nvme0n1p2", "/");
    bay->add_mount("/dev/nvme1n1p1", "/data", "xfs");
    EXPECT_EQ(rescan_writes(), (Strings{removal("0000:00:1c.5"), RESCAN})) << "the data disk keeps its bridge";

    // The first scan removed nvme2 and probed it again. It gets index 2 back because nvme0 and
    // nvme1 kept theirs, so this entry names the same drive as before.
    bay->add_swap("/dev/nvme2n1p1");
    const auto before = bay->sysfs_writes().size();
    EXPECT_EQ(scan_device(), 0);
    const Strings writes = bay->sysfs_writes();
    // Skips the writes of the first scan. All three drives are now in use, so the second scan
    // writes nothing but the bus rescan.
    EXPECT_EQ(Strings(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()), Strings{RESCAN})
        << "swap on nvme2 keeps its bridge too";
}

// Nothing mounts dm-3, yet its member nvme2 counts as in use just because the mapper device is
// stacked on it. Removing the bridge would pull the disk from under an open volume.
TEST_F(DisksInUse, AnUnmountedEncryptedVolumeStillHoldsItsDisk)
{
    bay->add_mount("/dev/nvme0n1p2", "/");
    bay->add_stacked_device("dm-3", {"nvme2n1p1"}, "/dev/mapper/luks-data");
    EXPECT_EQ(rescan_writes(), (Strings{removal("0000:00:1c.4"), RESCAN}));
}

TEST_F(DisksInUse, UnknownRootRemovesNothing)
{
    bay->add_mount("/dev/root", "/");  // no device number leads to a disk
    // Once the root cannot be traced to a disk, any drive might be the one in use, so no bridge is
    // removed. The bus rescan still runs, since it only looks for new devices.
    EXPECT_TRUE(device::disks_in_use_undetermined().has_value());
    EXPECT_EQ(device::get_system_disk_name(), "");
    EXPECT_EQ(rescan_writes(), Strings{RESCAN});
    EXPECT_EQ(list_disks(), (Strings{"/dev/nvme0", "/dev/nvme1", "/dev/nvme2"}))
        << "and no node counts as the system disk";
}

// A root in memory is a known answer, not an unknown one, so removals are allowed and only the
// mounted nvme1 is spared. The system disk name is empty in both situations;
// disks_in_use_undetermined is what tells them apart.
TEST_F(DisksInUse, RamRootHasNoSystemDisk)
{
    bay->add_mount("tmpfs", "/", "tmpfs");
    bay->add_mount("/dev/nvme1n1p1", "/media/stick", "vfat");
    EXPECT_FALSE(device::disks_in_use_undetermined().has_value());
    EXPECT_EQ(device::get_system_disk_name(), "");
    EXPECT_EQ(rescan_writes(), (Strings{removal("0000:00:1c.5"), removal("0000:00:1d.0"), RESCAN}));
}

// The call still succeeds and rescans the drive's bus twice; just the removal is left out.
TEST_F(DisksInUse, PortRescanNeverRemovesADiskInUse)
{
    bay->add_mount("/dev/nvme0n1p2", "/");
    const std::string port = ROOT + "0000:00:1d.0/0000:3b:00.0";
    EXPECT_EQ(scan_device(port), 0);
    EXPECT_EQ(bay->sysfs_writes(), (Strings{ROOT + "0000:00:1d.0/pci_bus/0000:3b/rescan <- 1",
                                            ROOT + "0000:00:1d.0/pci_bus/0000:3b/rescan <- 1"}));
}

// Starts without drives, so each test can lay out its own bridges and indexes.
class SystemDiskLayouts : public BayTest {};

TEST_F(SystemDiskLayouts, TenthControllerIsNotTheSecond)
{
    auto system = std::make_shared<emulator::VirtualNvmeDrive>("SYS", "M", "1");
    // Asks for index 10, so the system disk becomes nvme10 while another drive is nvme1. Comparing
    // names by prefix would confuse the two, as "nvme10" begins with "nvme1".
    system->next_node_index = 10;
    bay->add_bridge("0000:00:1d.0");
    bay->add_nvme(system, "0000:3b:00.0", "0000:00:1d.0");
    add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");  // nvme0
    auto second = std::make_shared<emulator::VirtualNvmeDrive>("N2", "M", "1");
    second->next_node_index = 1;
    bay->add_bridge("0000:00:1c.5");
    bay->add_nvme(second, "0000:04:00.0", "0000:00:1c.5");
    bay->add_mount("/dev/nvme10n1p2", "/");

    EXPECT_EQ(device::get_system_disk_name(), "/dev/nvme10");
    EXPECT_FALSE(device::is_system_disk_node("/dev/nvme1"));
    EXPECT_EQ(list_disks(), (Strings{"/dev/nvme10", "/dev/nvme0", "/dev/nvme1"}))
        << "the system disk nvme10 is listed first; nvme1 is not moved to the front";
    EXPECT_EQ(scan_device(), 0);
    EXPECT_EQ(bay->sysfs_writes(), (Strings{removal("0000:00:1c.4"), removal("0000:00:1c.5"), RESCAN}));
}

// Both drives share the root port 1b.0 and the switch at 05:00.0 and part at the ports 06:00.0 and
// 06:01.0. The removal therefore happens at 06:01.0, the highest bridge with no disk in use below
// it.
TEST_F(SystemDiskLayouts, SystemDiskBehindASwitchPort)
{
    bay->add_bridge("0000:00:1b.0");
    bay->add_switch_port("0000:05:00.0", "0000:00:1b.0");
    bay->add_switch_port("0000:06:00.0", "0000:05:00.0");
    bay->add_switch_port("0000:06:01.0", "0000:05:00.0");
    bay->add_nvme(std::make_shared<emulator::VirtualNvmeDrive>("SYS", "M", "1"), "0000:07:00.0", "0000:06:00.0");
    bay->add_nvme(std::make_shared<emulator::VirtualNvmeDrive>("N1", "M", "1"), "0000:08:00.0", "0000:06:01.0");
    bay->add_mount("/dev/nvme0n1p2", "/");

    EXPECT_EQ(scan_device(), 0);
    EXPECT_EQ(bay->sysfs_writes(), (Strings{removal("0000:00:1b.0/0000:05:00.0/0000:06:01.0"), RESCAN}))
        << "neither the switch nor the system disk's port goes";
    EXPECT_EQ(list_disks(), (Strings{"/dev/nvme0", "/dev/nvme1"}));
}

// The PCI domain here has five digits instead of four, so the bus name 10000:e1 has to be cut from
// 10000:e1:00.0 at the separators. A fixed width would give a directory that does not exist, and
// the removed drive would not be found again.
TEST_F(SystemDiskLayouts, FiveDigitDomainPortRescan)
{
    auto drive = std::make_shared<emulator::VirtualNvmeDrive>("VMD", "M", "1");
    bay->add_bridge("10000:e0:06.0");
    bay->add_nvme(drive, "10000:e1:00.0", "10000:e0:06.0");
    const std::string port = bay->port_of(*drive);
    EXPECT_EQ(port, "/sys/devices/pci10000:e0/10000:e0:06.0/10000:e1:00.0");
    EXPECT_EQ(scan_device(port), 0);
    EXPECT_EQ(bay->sysfs_writes(),
              (Strings{port + "/remove <- 1", "/sys/devices/pci10000:e0/10000:e0:06.0/pci_bus/10000:e1/rescan <- 1",
                       "/sys/devices/pci10000:e0/10000:e0:06.0/pci_bus/10000:e1/rescan <- 1"}));
    EXPECT_EQ(bay->node_of(*drive), "/dev/nvme0") << "the controller came back";
}
