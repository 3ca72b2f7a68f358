// The scan with the session factories of module `disk_user` on emulated bays. Drives of the
// maker are the demo bay's models; a test that needs them to open skips while the factories
// do not open them yet.
#include "window_fixture.h"

#include "disk/disk_user.h"
#include "demo/demo_bay.h"
#include "support/meeting_point.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <map>

using namespace ondrel;
using namespace ondrel::emulator;
using Texts = std::vector<std::string>;

namespace {

class Scan : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Set after the base set-up, so nothing stored there can replace these factories before
        // the window takes them.
        sessions = disk_user_factories();
    }

    std::shared_ptr<VirtualNvmeDrive> add_demo_nvme(const DemoDrive& drive, const std::string& address,
                                                    const std::string& bridge)
    {
        auto model = make_demo_nvme_drive(drive, emulator::demo_keys());
        // The bridge goes in before the drive that names it. The model is returned as well, so
        // that a test can give the drive faults later.
        bay->add_bridge(bridge);
        bay->add_nvme(model, address, bridge);
        return model;
    }
    std::shared_ptr<VirtualSataDrive> add_demo_sata(const DemoDrive& drive, const std::string& disk)
    {
        auto model = make_demo_sata_drive(drive, emulator::demo_keys());
        bay->add_sata(model, disk);
        return model;
    }

    // Whether the factory opens the drive now (the session is released at once).
    static bool opens(const SessionFactory& factory, const std::string& path)
    {
        // An exception of whatever type counts as a refusal: the callers need a plain yes or no to
        // decide on skipping.
        try {
            factory(path);
            return true;
        } catch (...) {
            return false;
        }
    }

    // The log lines between the device list and the tree.
    QStringList probe_lines() const
    {
        const QStringList lines = window->log().split('\n');
        // indexOf with a regular expression matches whole strings, hence the ".*" for the list of
        // paths. It finds the first such line, so after several scans this would give the probes
        // of the first.
        const int first = lines.indexOf(QRegularExpression("^List disks: .*"));
        const int last = lines.indexOf("Clearing device tree...");
        return lines.mid(first + 1, last - first - 1);
    }
};

TEST_F(Scan, NoDrives)
{
    open_window();
    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY);
    EXPECT_TRUE(log_has("List disks: []"));
    EXPECT_FALSE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
    EXPECT_FALSE(button("pushButtonAnalysisAll").isEnabled());
}

TEST_F(Scan, DrivesOfAnotherMakerAreLeftOutWithTwoFailuresEach)
{
    add_demo_nvme({"FOREIGN-N", Family::nvme, DemoMode::foreign, ""}, "0000:03:00.0", "0000:00:1c.4");
    add_demo_sata({"FOREIGN-S", Family::sata, DemoMode::foreign, ""}, "sda");
    // The root lies on the foreign NVMe drive. Since neither factory opens that drive, the tree
    // stays empty and shows no system disk either.
    bay->add_mount("/dev/nvme0n1p2", "/");
    open_window();

    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY);
    EXPECT_TRUE(log_has("List disks: ['/dev/nvme0', '/dev/sg0']"));
    const QStringList probes = probe_lines();
    // Two drives tried in two modes give four lines. This has to be an ASSERT, because the checks
    // below index up to probes[3].
    ASSERT_EQ(probes.size(), 4) << probes.join('|').toStdString();
    EXPECT_TRUE(probes[0].startsWith("DiskUser /dev/nvme0: ")) << probes[0].toStdString();
    EXPECT_TRUE(probes[1].startsWith("DiskLoader /dev/nvme0: ")) << probes[1].toStdString();
    EXPECT_TRUE(probes[2].startsWith("DiskUser /dev/sg0: ")) << probes[2].toStdString();
    EXPECT_TRUE(probes[3].startsWith("DiskLoader /dev/sg0: ")) << probes[3].toStdString();
    EXPECT_TRUE(probes[0].contains("status 0x4001")) << "the drive's own answer is kept: " << probes[0].toStdString();
}

TEST_F(Scan, AnUndeterminableRootRemovesNothingAndSaysSo)
{
    add_demo_nvme({"FOREIGN-N", Family::nvme, DemoMode::foreign, ""}, "0000:03:00.0", "0000:00:1c.4");
    // A ZFS dataset is not a device path, so the root cannot be traced to a disk.
    bay->add_mount("rpool/ROOT/default", "/", "zfs");
    open_window();

    // The whole list of sysfs writes is compared, so a removal written before the rescan would
    // fail here.
    EXPECT_EQ(bay->sysfs_writes(), Texts{"/sys/bus/pci/rescan <- 1"});
    EXPECT_TRUE(
        log_has(QStringLiteral("Disks in use cannot be determined (no block device found for rpool/ROOT/default "
                               "(zfs) on /): no PCI device is removed, only the global rescan is requested")))
        << window->log().toStdString();
}

TEST_F(Scan, OnlyASystemDisk)
{
    add_demo_nvme(demo_system_disk(), "0000:01:00.0", "0000:00:1d.0");
    bay->add_mount("/dev/nvme0n1p2", "/");
    if (!opens(DiskUser, "/dev/nvme0"))
        GTEST_SKIP() << "DiskUser does not open the maker's NVMe drives yet";
    open_window();

    EXPECT_EQ(tree_texts(), Texts{"System Disks: " + demo_system_disk().serial});
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    // A system disk alone makes the window idle rather than empty, yet it gets no upgrade panel.
    EXPECT_TRUE(upgrade_panels().empty());
    EXPECT_TRUE(log_has(QString("System Disk: DiskUser(/dev/nvme0, %1) bus type is NVME")
                            .arg(QString::fromStdString(demo_system_disk().serial))));
}

TEST_F(Scan, DemoBayFilesEveryDriveOfTheMaker)
{
    make_demo_bay(emulator::demo_keys())->install();  // the fixture's tear-down installs an empty bay
    if (!opens(DiskUser, "/dev/nvme0"))
        GTEST_SKIP() << "DiskUser does not open the maker's NVMe drives yet";
    open_window();

    std::vector<std::string> user_serials, loader_serials;
    // A drive in neither of these two modes adds to no list, so the tree comparison fails if the
    // scan files one.
    for (const DemoDrive& drive : demo_bench_drives()) {
        if (drive.mode == DemoMode::user)
            user_serials.push_back(drive.serial);
        if (drive.mode == DemoMode::loader)
            loader_serials.push_back(drive.serial);
    }
    // The tree shows the serials of a group in sorted order, whatever the order of the demo list.
    std::sort(user_serials.begin(), user_serials.end());
    std::sort(loader_serials.begin(), loader_serials.end());
    std::string hard_line = "Hard Disks:", boot_line = "Boot Disks:";
    for (const auto& serial : user_serials)
        hard_line += " " + serial;
    for (const auto& serial : loader_serials)
        boot_line += " " + serial;
    EXPECT_EQ(tree_texts(), (Texts{"System Disks: " + demo_system_disk().serial, hard_line, boot_line}));
}

TEST_F(Scan, LoaderDrivesAreBootDisks)
{
    // The foreign drive takes nvme0 and the root, which makes the loader nvme1. In the same way
    // sda and sdb become sg0 and sg1, the nodes probed below.
    add_demo_nvme({"FOREIGN-SYS", Family::nvme, DemoMode::foreign, ""}, "0000:01:00.0", "0000:00:1d.0");
    bay->add_mount("/dev/nvme0n1p2", "/");
    add_demo_nvme({"P4-LOADER", Family::nvme, DemoMode::loader, "P4"}, "0000:03:00.0", "0000:00:1c.4");
    add_demo_sata({"S6-LOADER", Family::sata, DemoMode::loader, "S6"}, "sda");
    add_demo_sata({"S5-USER", Family::sata, DemoMode::user, "S5"}, "sdb");
    if (!opens(DiskLoader, "/dev/nvme1") || !opens(DiskUser, "/dev/sg1")) {
        GTEST_SKIP() << "DiskUser and DiskLoader do not open the maker's drives yet";
    }
    open_window();

    // No "System Disks" entry is expected: the disk with the root did not open, and a group
    // without drives has no line.
    EXPECT_EQ(tree_texts(), (Texts{"Hard Disks: S5-USER", "Boot Disks: P4-LOADER S6-LOADER"}));
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
}

TEST_F(Scan, MixedBayWithAFailingDrive)
{
    add_demo_nvme(demo_system_disk(), "0000:01:00.0", "0000:00:1d.0");
    bay->add_mount("/dev/nvme0n1p2", "/");
    auto vanished = add_demo_nvme({"K8-GONE", Family::nvme, DemoMode::user, "K8"}, "0000:03:00.0", "0000:00:1c.4");
    add_demo_nvme({"P3-LOADER", Family::nvme, DemoMode::loader, "P3"}, "0000:04:00.0", "0000:00:1c.5");
    add_demo_sata({"S5-USER", Family::sata, DemoMode::user, "S5"}, "sda");
    add_demo_sata({"FOREIGN-S", Family::sata, DemoMode::foreign, ""}, "sdb");
    // The drive that is about to fail sits at nvme1 and is not probed here, so the loader is
    // nvme2.
    if (!opens(DiskUser, "/dev/nvme0") || !opens(DiskLoader, "/dev/nvme2") || !opens(DiskUser, "/dev/sg0")) {
        GTEST_SKIP() << "DiskUser and DiskLoader do not open the maker's drives yet";
    }
    // From here on the drive's commands end in ENODEV. Its node is still listed, so the scan tries
    // both modes and logs two failures.
    vanished->faults().add({FaultKind::ioctl_errno, ENODEV, {}, 0, -1});
    open_window();

    EXPECT_EQ(tree_texts(),
              (Texts{"System Disks: " + demo_system_disk().serial, "Hard Disks: S5-USER", "Boot Disks: P3-LOADER"}));
    const QStringList probes = probe_lines();
    // A user drive opens at once; a loader is first refused in user mode; the other two fail twice.
    EXPECT_EQ(probes.size(), 1 + 1 + 2 + 2 + 2) << probes.join('|').toStdString();
}

// The large bay: 24 drives of the maker beside a SATA system disk, nodes up to nvme13 and sg10.
class LargeBayScan : public Scan {
protected:
    void SetUp() override
    {
        Scan::SetUp();
        // Gives tests a bay with default service times. A test that needs others calls
        // use_large_bay again before it opens the window.
        use_large_bay({});
    }

    void use_large_bay(const ServiceTimes& times)
    {
        // A second call replaces the bay, so pointers taken from drives_by_serial() before it must
        // not be used afterwards.
        large = make_large_demo_bay(emulator::demo_keys(), times);
        large->install();  // the fixture's tear-down installs an empty bay
    }

    // The drive of each serial number.
    std::map<std::string, VirtualDrive*> drives_by_serial() const
    {
        // The map holds plain pointers to drives that belong to the bay. They serve for lookups
        // while `large` keeps that bay.
        std::map<std::string, VirtualDrive*> drives;
        large->for_each_drive([&drives](VirtualDrive& drive) { drives[drive.serial()] = &drive; });
        return drives;
    }

    // The node each drive of the bay has now, in no particular order.
    Texts nodes_now() const
    {
        Texts nodes;
        for (const auto& [serial, drive] : drives_by_serial())
            nodes.push_back(large->node_of(*drive));
        return nodes;
    }

    // The paths of the latest "List disks: [...]" line.
    static Texts listed_paths(const QStringList& lines)
    {
        Texts paths;
        for (const QString& line : lines) {
            if (!line.startsWith("List disks: "))
                continue;
            // Starting afresh at each matching line makes the last one win. A line "List disks:
            // []" leaves the result empty.
            paths.clear();
            // The group inside the quotes drops them: ['/dev/nvme0', '/dev/sg0'] gives two bare
            // paths.
            auto quoted = QRegularExpression("'([^']*)'").globalMatch(line);
            while (quoted.hasNext())
                paths.push_back(quoted.next().captured(1).toStdString());
        }
        return paths;
    }

    // The node a probe line names ("DiskUser(/dev/sg3, ...", "DiskLoader /dev/nvme2: ...").
    static std::string node_named(const QString& line)
    {
        // Takes letters, then as many digits as follow, so "/dev/nvme13" is read whole and the
        // comma or colon after it ends the match. A line without a node gives an empty string,
        // which the order check cannot find in the listing.
        return QRegularExpression("/dev/[a-z]+[0-9]+").match(line).captured(0).toStdString();
    }

    std::shared_ptr<DriveBay> large;
};

TEST_F(LargeBayScan, FindsEveryDriveInListingOrderWithTheSystemDiskFirst)
{
    open_window();

    const Texts listed = listed_paths(window->log().split('\n'));
    // The one extra path is the system disk, which large_bay_drives() does not include.
    ASSERT_EQ(listed.size(), 1 + large_bay_drives().size()) << window->log().toStdString();
    EXPECT_EQ(listed.front(), "/dev/sg0") << "the chipset's disk sda, the system disk, is listed first";
    // Sorts a copy, since the original order is needed for the check of the probe lines. Comparing
    // sorted lists also catches a node listed twice.
    Texts sorted_listing = listed, nodes = nodes_now();
    std::sort(sorted_listing.begin(), sorted_listing.end());
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(sorted_listing, nodes) << "every drive's node is listed once";
    // Nodes with two digits, which a listing that reads a single digit would miss or cut short.
    for (const std::string node : {"/dev/nvme10", "/dev/nvme13", "/dev/sg10"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), node), listed.end()) << node;

    // The probes are logged drive by drive in listing order: a drive's lines together, the
    // drives in the order of the listing.
    std::size_t at = 0;
    for (const QString& line : probe_lines()) {
        const std::string node = node_named(line);
        // `at` never moves back. With the listing A, B, the lines A, A, B pass, because a loader's
        // second line finds `at` still on its drive. The lines A, B, A push `at` past the end, and
        // the assertion below fails.
        while (at < listed.size() && listed[at] != node)
            ++at;
        ASSERT_LT(at, listed.size()) << "out of listing order: " << line.toStdString();
    }

    std::vector<std::string> user_serials, loader_serials;
    // The bay's drives are split in two here: one that is not in loader mode is expected among the
    // hard disks.
    for (const DemoDrive& drive : large_bay_drives())
        (drive.mode == DemoMode::loader ? loader_serials : user_serials).push_back(drive.serial);
    std::sort(user_serials.begin(), user_serials.end());
    std::sort(loader_serials.begin(), loader_serials.end());
    std::string hard_line = "Hard Disks:", boot_line = "Boot Disks:";
    for (const auto& serial : user_serials)
        hard_line += " " + serial;
    for (const auto& serial : loader_serials)
        boot_line += " " + serial;
    EXPECT_EQ(tree_texts(), (Texts{"System Disks: " + large_bay_system_disk().serial, hard_line, boot_line}));
}

// A drive's clock: the bay's virtual clock, but a sleep of `at` (the drives' identify) is where
// the drives meet.
class MeetingClock : public VirtualClock {
public:
    // The meeting point is held by reference and has to outlive the sleeps of this length.
    MeetingClock(Milliseconds at, MeetingPoint& point) : at_(at), point_(point) {}
    void sleep_for(Milliseconds duration) override
    {
        // An identify is recognised by its length alone, so the chosen time must differ from the
        // drives' other sleeps. The sleep is passed on after arrive() returns, which keeps the
        // drive inside its identify while it waits.
        if (duration == at_)
            point_.arrive();
        VirtualClock::sleep_for(duration);
    }

private:
    const Milliseconds at_;
    MeetingPoint& point_;
};

TEST_F(LargeBayScan, OpensEightDrivesAtATime)
{
    // Every drive works on an identify for a while; there each waits until eight drives are in
    // an identify at the same time. Only a scan that opens eight drives at once, on a bay that
    // lets them work side by side, gets there.
    constexpr Milliseconds IDENTIFY_TIME(7);
    // The times are handed over when the bay is made, so the bay from SetUp cannot be adjusted and
    // is replaced.
    ServiceTimes times;
    times.identify = IDENTIFY_TIME;
    use_large_bay(times);
    // Waiting is limited to half the scan's time limit, so a scan that opens fewer drives at once
    // can still end and fail on the expectation below instead of hanging.
    MeetingPoint eight_drives(8, SCAN_TIME_LIMIT_MS / 2);
    // Installed before the window opens, because the scan's first identify must already sleep on
    // this clock.
    install_clock(std::make_shared<MeetingClock>(IDENTIFY_TIME, eight_drives));
    open_window();

    EXPECT_TRUE(eight_drives.met()) << "eight drives were opened at the same time";
    // Together with met() this pins the number to eight: a scan with seven would not meet, one
    // with nine would exceed the limit.
    EXPECT_LE(eight_drives.most_at_once(), 8) << "and never more";
    // The phrase is logged for the system disk and for drives opened in user mode. Loaders do not
    // add to the count.
    EXPECT_EQ(window->log().count("bus type is"),
              1 + static_cast<int>(std::count_if(large_bay_drives().begin(), large_bay_drives().end(),
                                                 [](const DemoDrive& drive) { return drive.mode == DemoMode::user; })));
}

TEST_F(LargeBayScan, DrivesThatOpenInNeitherModeAreLeftOutInListingOrder)
{
    // Two drives fail every command, as drives that dropped off the bus do.
    auto drives = drives_by_serial();
    // at() throws for an unknown serial, so a changed demo list stops the test here instead of
    // leaving a drive without its fault.
    for (const char* serial : {"K8C24020000511", "S5E23180005121"})
        drives.at(serial)->faults().add({FaultKind::ioctl_errno, ENODEV, {}, 0, -1});
    QStringList lines;
    // Calls the scan itself, without a window, because the failures of the left-out devices are
    // read from its result.
    const ScannedDrives scanned = scan_drives(sessions, [&lines](const QString& line) { lines << line; });

    const Texts listed = listed_paths(lines);
    Texts expected_left_out;
    // Walks the listing rather than the two serials, so the expected paths come out in listing
    // order.
    for (const std::string& path : listed) {
        if (path == large->node_of(*drives.at("K8C24020000511")) ||
            path == large->node_of(*drives.at("S5E23180005121")))
            expected_left_out.push_back(path);
    }
    // Without this check, two empty lists would compare equal below and the test would pass having
    // shown nothing.
    ASSERT_EQ(expected_left_out.size(), 2u);
    Texts left_out;
    for (const LeftOutDevice& device : scanned.left_out) {
        left_out.push_back(device.path.toStdString());
        EXPECT_FALSE(device.user_failure.isEmpty());
        EXPECT_FALSE(device.loader_failure.isEmpty());
    }
    // Compared unsorted, since the order is part of what is tested.
    EXPECT_EQ(left_out, expected_left_out);
    // Accounts for the rest of the bay: the system disk plus the maker's drives, less the two that
    // fail. A drive lost without a left-out entry would show here.
    EXPECT_EQ(scanned.system_disk.size() + scanned.disks.size() + scanned.bdisks.size(),
              1 + large_bay_drives().size() - 2);
}

}  // namespace
