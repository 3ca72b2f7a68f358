// Filing of the scanned drives, the device tree and its check boxes, and the selection the
// tabs are built from.
#include "window_fixture.h"

#include <QGridLayout>

using namespace ondrel;
using Texts = std::vector<std::string>;

namespace {

// Checks how scanned drives are filed as system, hard or boot disks, and how the tree's check
// marks become the selection behind the tabs. The tests add emulated drives first and open the
// window afterwards, because its scan fills both the drive maps and the tree. A changed check mark
// then acts on its group or children, the selection, the job state, the buttons and the panels.
// The tests read these results right after the change, so the window must handle it within the
// call.
class DeviceTree : public WindowTest {
protected:
    // A system disk, three hard disks and two boot disks on both buses, and a foreign drive.
    void add_mixed_drives()
    {
        add_nvme_drive("SYS-7", "user");
        mount_root_on_first_nvme();
        add_nvme_drive("H-3", "user");
        add_sata_drive("H-1", "user");
        add_nvme_drive("B-2", "loader");
        add_sata_drive("FOREIGN", "other maker");
        add_nvme_drive("H-2", "user");
        add_sata_drive("B-1", "loader");
    }

    // Keeps the order it is given, so comparing the result checks the order of the selection as
    // well as its members.
    static std::vector<std::string> serials(const std::vector<std::shared_ptr<DiskWorker>>& workers)
    {
        std::vector<std::string> result;
        for (const auto& worker : workers)
            result.push_back(worker->serial_number());
        return result;
    }

    void check(QTreeWidgetItem& item, bool checked) { item.setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); }
};

// The drives are added as H-3, H-1, H-2 and B-2, B-1, so the expected order cannot come from the
// order of adding. FOREIGN is neither a user nor a loader drive and gets no entry.
TEST_F(DeviceTree, GroupsInFixedOrderWithSortedSerialNumbers)
{
    add_mixed_drives();
    open_window();

    EXPECT_EQ(tree_texts(), (Texts{"System Disks: SYS-7", "Hard Disks: H-1 H-2 H-3", "Boot Disks: B-1 B-2"}));
    for (QTreeWidgetItemIterator it(&tree()); *it; ++it)
        EXPECT_EQ((*it)->checkState(0), Qt::Checked);
    EXPECT_EQ(drive_item(HARD_DISKS, 0).toolTip(0), "S/N: H-1");
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_TRUE(window->drives().system_disk.at("SYS-7")->is_system_disk());
    EXPECT_FALSE(window->drives().disks.at("H-1")->is_system_disk());
}

TEST_F(DeviceTree, ScanLogNamesEveryProbe)
{
    add_mixed_drives();
    open_window();

    EXPECT_TRUE(log_has("System Disk: DiskUser(/dev/nvme0, SYS-7) bus type is NVME"));
    EXPECT_TRUE(log_has("DiskUser(" + QString::fromStdString(window->drives().disks.at("H-1")->disk_name()) +
                        ", H-1) bus type is SCSI"));
    EXPECT_TRUE(log_has("DiskLoader(" + QString::fromStdString(window->drives().bdisks.at("B-2")->disk_name()) +
                        ", B-2) bus_type(NVME)"));
    // B-2, B-1 and FOREIGN fail the user probe. The four user drives pass it and are not reported
    // by the loader probe, which leaves FOREIGN as the single failure there.
    EXPECT_EQ(window->log().count("Tool report error(not a user drive)"), 3) << "two loaders and the foreign drive";
    EXPECT_EQ(window->log().count("Tool report error(not a loader drive)"), 1) << "only the foreign drive";
}

// Drives are filed by serial number, so two with the same number share one entry: sg0 is filed
// first and sg1 then takes its place. The root lies on a foreign drive, so TWIN is a hard disk and
// there is no system disk group.
TEST_F(DeviceTree, LaterPathWithTheSameSerialNumberReplacesTheEarlierOne)
{
    add_nvme_drive("FOREIGN-SYS", "other maker");
    mount_root_on_first_nvme();
    add_sata_drive("TWIN", "user");  // sg0
    add_sata_drive("TWIN", "user");  // sg1
    open_window();

    EXPECT_EQ(tree_texts(), Texts{"Hard Disks: TWIN"});
    EXPECT_EQ(window->drives().disks.at("TWIN")->disk_name(), "/dev/sg1");
}

TEST_F(DeviceTree, OnlyARealSystemDiskIsFiledAsOne)
{
    add_sata_drive("FIRST", "user");   // sg0
    add_sata_drive("SECOND", "user");  // sg1
    bay->add_mount("tmpfs", "/", "tmpfs");
    open_window();
    EXPECT_EQ(tree_texts(), (Texts{"Hard Disks: FIRST SECOND"})) << "the root is on no listed drive";

    // The root is still on tmpfs, so the /boot partition alone makes a system disk. The partition
    // sdb1 belongs to the second drive, hence SECOND moves out of the hard disks.
    bay->add_mount("/dev/sdb1", "/boot");
    open_window();
    EXPECT_EQ(tree_texts(), (Texts{"System Disks: SECOND", "Hard Disks: FIRST"}));
}

// Being listed first neither makes LOADER a system disk nor keeps it from being probed as a
// loader.
TEST_F(DeviceTree, FirstListedDriveInLoaderModeIsABootDisk)
{
    add_sata_drive("LOADER", "loader");
    add_sata_drive("USER", "user");
    open_window();

    EXPECT_EQ(tree_texts(), (Texts{"Hard Disks: USER", "Boot Disks: LOADER"}));
}

struct CheckCase {
    const char* name;
    std::function<void()> change;
    Texts checked;  // checked items as "Group" or "Group/serial"
};

TEST_F(DeviceTree, CheckPropagation)
{
    add_mixed_drives();
    open_window();
    // The iterator visits a group before its children, so the texts come in tree order and the
    // expected lists must be written that way.
    const auto checked_items = [this] {
        Texts texts;
        for (QTreeWidgetItemIterator it(&tree()); *it; ++it) {
            if ((*it)->checkState(0) != Qt::Checked)
                continue;
            // A group is a top-level item and has no parent, which is how it is told from a drive.
            const QTreeWidgetItem* parent = (*it)->parent();
            texts.push_back(parent ? (parent->text(0) + "/" + (*it)->text(0)).toStdString()
                                   : (*it)->text(0).toStdString());
        }
        return texts;
    };
    const std::vector<CheckCase> cases = {
        {"unchecking a group unchecks its children",
         [this] { check(group_item(HARD_DISKS), false); },
         {"System Disks", "System Disks/SYS-7", "Boot Disks", "Boot Disks/B-1", "Boot Disks/B-2"}},
        {"checking a group checks its children",
         [this] { check(group_item(HARD_DISKS), true); },
         {"System Disks", "System Disks/SYS-7", "Hard Disks", "Hard Disks/H-1", "Hard Disks/H-2", "Hard Disks/H-3",
          "Boot Disks", "Boot Disks/B-1", "Boot Disks/B-2"}},
        {"unchecking one child unchecks its group",
         [this] { check(drive_item(HARD_DISKS, 1), false); },
         {"System Disks", "System Disks/SYS-7", "Hard Disks/H-1", "Hard Disks/H-3", "Boot Disks", "Boot Disks/B-1",
          "Boot Disks/B-2"}},
        {"re-checking the last unchecked child re-checks the group",
         [this] { check(drive_item(HARD_DISKS, 1), true); },
         {"System Disks", "System Disks/SYS-7", "Hard Disks", "Hard Disks/H-1", "Hard Disks/H-2", "Hard Disks/H-3",
          "Boot Disks", "Boot Disks/B-1", "Boot Disks/B-2"}},
    };
    // The rows build on each other and must keep their order: each starts from the marks the
    // previous one left. The third unchecks H-2 in a fully checked tree, and the fourth needs H-2
    // to be the only unchecked child. In the third, H-1 and H-3 stay checked, so a group unchecked
    // because of one child must not pass that on to the others.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(checked_items(), c.checked);
    }
}

// With B-1 unchecked and B-2 checked, the group reads Unchecked and not Qt::PartiallyChecked.
TEST_F(DeviceTree, NoPartialCheckMarks)
{
    add_mixed_drives();
    open_window();
    check(drive_item(BOOT_DISKS, 0), false);
    EXPECT_EQ(group_item(BOOT_DISKS).checkState(0), Qt::Unchecked);
    EXPECT_EQ(drive_item(BOOT_DISKS, 1).checkState(0), Qt::Checked);
}

TEST_F(DeviceTree, SelectionFollowsTheTree)
{
    add_mixed_drives();
    open_window();

    // Without group names the system disk is left out, although SYS-7 is checked in the tree.
    EXPECT_EQ(serials(window->get_selected_disks()), (Texts{"H-1", "H-2", "H-3", "B-1", "B-2"}));
    EXPECT_EQ(serials(window->get_selected_disks({BOOT_DISKS, SYSTEM_DISKS})), (Texts{"SYS-7", "B-1", "B-2"}))
        << "tree order, not the order of the names";
    // Index 1 is H-2, and unchecking the boot group takes B-1 and B-2 along, which leaves H-1 and
    // H-3.
    check(drive_item(HARD_DISKS, 1), false);
    check(group_item(BOOT_DISKS), false);
    EXPECT_EQ(serials(window->get_selected_disks()), (Texts{"H-1", "H-3"}));
}

TEST_F(DeviceTree, UncheckingTheLastHardOrBootDiskEmptiesTheWindow)
{
    add_mixed_drives();
    open_window();
    check(group_item(HARD_DISKS), false);
    EXPECT_EQ(window->job_state().state(), JobState::IDLE) << "boot disks are still selected";

    // SYS-7 is still checked here, yet the state becomes EMPTY, since only hard and boot disks
    // count for it.
    check(group_item(BOOT_DISKS), false);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY);
    EXPECT_FALSE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
    EXPECT_TRUE(button("pushButtonAnalysisAll").isEnabled()) << "a system disk is known";

    // One drive is enough to leave EMPTY, even while B-2 is still unchecked.
    check(drive_item(BOOT_DISKS, 0), true);
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_TRUE(button("pushButtonCheckFiles").isEnabled());
}

TEST_F(DeviceTree, OnlyASystemDisk)
{
    add_nvme_drive("SYS-7", "user");
    mount_root_on_first_nvme();
    open_window();

    EXPECT_EQ(tree_texts(), Texts{"System Disks: SYS-7"});
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_TRUE(upgrade_panels().empty()) << "no config.ini";
    tabs().setCurrentIndex(window->analysis_tab_index());
    EXPECT_EQ(serials_of(analysis_panels()), Texts{"SYS-7"});

    // The analysis button depends on a system disk being known, not on its check mark, so it stays
    // enabled while the tab has no panels.
    check(drive_item(SYSTEM_DISKS, 0), false);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY) << "the system disk does not count";
    EXPECT_TRUE(button("pushButtonAnalysisAll").isEnabled());
    EXPECT_FALSE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_TRUE(analysis_panels().empty());
}

TEST_F(DeviceTree, FivePanelsFillTheRowsInTreeOrder)
{
    // The foreign drive takes the root, so none of the five drives added below becomes the system
    // disk.
    add_nvme_drive("FOREIGN-SYS", "other maker");
    mount_root_on_first_nvme();
    for (const char* serial : {"D5", "D3", "D1", "D4", "D2"})
        add_sata_drive(serial, "user");
    open_window();

    ASSERT_EQ(serials_of(upgrade_panels()), (Texts{"D1", "D2", "D3", "D4", "D5"}));
    auto& grid = widget<QGridLayout>("gridLayoutUpgrade");
    std::vector<std::pair<int, int>> cells;
    for (JobPanel* panel : upgrade_panels()) {
        // A panel missing from the grid has index -1, for which getItemPosition sets nothing; the
        // -1 values then fail the comparison below.
        int row = -1, column = -1, row_span = 0, column_span = 0;
        grid.getItemPosition(grid.indexOf(panel), &row, &column, &row_span, &column_span);
        cells.emplace_back(row, column);
    }
    // As many per row as the tab's width holds (the grid's own test varies the width).
    const int columns = window->upgrade_columns();
    // The loop divides by this number, so the test must stop here if it is zero.
    ASSERT_GE(columns, 1);
    // Rows fill from left to right: with 2 columns, position 3 belongs in row 1, column 1, and
    // position 4 in row 2, column 0.
    for (std::size_t position = 0; position < cells.size(); ++position) {
        const int at = static_cast<int>(position);
        EXPECT_EQ(cells[position], std::make_pair(at / columns, at % columns)) << position;
    }
}

TEST_F(DeviceTree, TabsAreRebuiltWhenShownAfterAChange)
{
    add_mixed_drives();
    open_window();
    EXPECT_EQ(serials_of(upgrade_panels()), (Texts{"H-1", "H-2", "H-3", "B-1", "B-2"}));
    EXPECT_TRUE(analysis_panels().empty()) << "built when first shown";

    tabs().setCurrentIndex(window->analysis_tab_index());
    EXPECT_EQ(serials_of(analysis_panels()), (Texts{"SYS-7", "H-1", "H-2", "H-3", "B-1", "B-2"}));
    // These are pointers, so equality later means the very same panels, not new ones for the same
    // drives.
    const auto analysis_before = analysis_panels();
    tabs().setCurrentIndex(window->upgrade_tab_index());
    tabs().setCurrentIndex(window->analysis_tab_index());
    EXPECT_EQ(analysis_panels(), analysis_before) << "a fresh tab is not rebuilt";

    // The analysis tab is in front, so it must follow at once; the upgrade tab is looked at only
    // after it is shown again.
    check(drive_item(HARD_DISKS, 0), false);
    EXPECT_EQ(serials_of(analysis_panels()), (Texts{"SYS-7", "H-2", "H-3", "B-1", "B-2"}));
    tabs().setCurrentIndex(window->upgrade_tab_index());
    EXPECT_EQ(serials_of(upgrade_panels()), (Texts{"H-2", "H-3", "B-1", "B-2"}));
}

TEST_F(DeviceTree, AllButtonsClickEveryPanel)
{
    add_mixed_drives();
    open_window();
    button("pushButtonUpgradeAll").click();
    // The counts are read only after the clicks have arrived; a lost click would leave 0 and a
    // repeated one 2.
    wait_for_all_clicks();
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1);

    button("pushButtonCheckFiles").click();  // new panels; the old ones no longer listen
    // This click comes before the wait for the new panels, and must still reach each of them
    // exactly once.
    button("pushButtonUpgradeAll").click();
    wait_for_panels();
    wait_for_all_clicks();
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1);

    tabs().setCurrentIndex(window->analysis_tab_index());
    button("pushButtonAnalysisAll").click();
    wait_for_all_clicks();
    for (JobPanel* panel : analysis_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1);
}

}  // namespace
