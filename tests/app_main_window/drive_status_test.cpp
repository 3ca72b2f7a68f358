// Each drive's status beside its serial number in the device tree, summed up in the status bar,
// and kept across a scan for the drives still there.
#include "window_fixture.h"

#include "app/device_tree.h"
#include "app/drive_status.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>

using namespace ondrel;

namespace {

// Checks the status of each drive from the panel that reports it to the tree's status column and
// the summary line. The first test gives maps of statuses straight to progress_summary and
// compares the wording. The second sends statuses through the dummy panels of an open window, then
// unplugs a drive and scans again. Statuses belong to serial numbers, so they outlast the scan for
// drives that are found again and vanish for those that are not.
TEST(DriveStatusSummary, CountsTheDrivesGivenWork)
{
    using Drives = std::map<QString, DriveStatus>;
    // A ready drive is left out of both numbers, so one working and one ready drive give "0 of 1
    // done". A failed drive counts in the total only, while one that needs a restart counts as
    // done too: done, failed and restart_needed together give "2 of 3 done".
    const struct {
        Drives drives;
        const char* summary;
    } cases[] = {
        {{}, ""},
        {{{"A", {DriveState::ready, 0}}}, ""},
        {{{"A", {DriveState::working, 42}}, {"B", {DriveState::ready, 0}}}, "0 of 1 done"},
        {{{"A", {DriveState::done, 100}}, {"B", {DriveState::working, 7}}, {"C", {DriveState::done, 100}}},
         "2 of 3 done"},
        {{{"A", {DriveState::done, 100}}, {"B", {DriveState::failed, 0}}, {"C", {DriveState::restart_needed, 100}}},
         "2 of 3 done, 1 failed, 1 needs a computer restart"},
        {{{"A", {DriveState::restart_needed, 100}}, {"B", {DriveState::restart_needed, 100}}},
         "2 of 2 done, 2 need a computer restart"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(progress_summary(test.drives).toStdString(), test.summary);
}

class DriveStatusInTree : public WindowTest {
protected:
    // The status column of the drive's entry.
    QString status_of(const QString& serial) const
    {
        for (int i = 0; i < tree().topLevelItemCount(); ++i) {
            const QTreeWidgetItem* group = tree().topLevelItem(i);
            for (int j = 0; j < group->childCount(); ++j) {
                if (group->child(j)->text(0) == serial)
                    return group->child(j)->text(STATUS_COLUMN);
            }
        }
        // A text of its own instead of a failure lets a test expect that a drive is gone.
        return QStringLiteral("(not in the tree)");
    }
    QString summary() const { return widget<QLabel>("labelProgressSummary").text(); }
    DummyPanel& panel_of(const char* serial) const
    {
        // Panels are looked up at each call, because a rebuilt tab has new ones.
        for (JobPanel* panel : window->upgrade_panels()) {
            auto& dummy = dynamic_cast<DummyPanel&>(*panel);
            if (dummy.worker->serial_number() == serial)
                return dummy;
        }
        throw std::logic_error(std::string("no panel for ") + serial);
    }
};

TEST_F(DriveStatusInTree, FollowsThePanelsAndOutlivesAScanForTheDrivesStillThere)
{
    add_nvme_drive("H-1", "user");
    add_nvme_drive("H-2", "user");
    // The test keeps its own pointer to H-3 so that it can unplug this very drive later.
    const auto leaving = std::make_shared<emulator::VirtualSataDrive>("H-3", "Maker user", "1.0");
    bay->add_sata(leaving, "sdz");
    open_window();
    for (const char* serial : {"H-1", "H-2", "H-3"})
        EXPECT_EQ(status_of(serial), "ready") << serial;
    EXPECT_EQ(summary(), "");
    // Kept as pointers, so the comparison below shows that the status did not rebuild the tab.
    const std::vector<JobPanel*> panels = upgrade_panels();

    panel_of("H-1").tell({DriveState::working, 42});
    EXPECT_EQ(status_of("H-1"), "42 %");
    EXPECT_EQ(summary(), "0 of 1 done");
    EXPECT_EQ(upgrade_panels(), panels) << "a status is no change of the tree's check marks";

    panel_of("H-1").tell({DriveState::done, 100});
    panel_of("H-2").tell({DriveState::failed, 0});
    panel_of("H-3").tell({DriveState::restart_needed, 100});
    EXPECT_EQ(status_of("H-1"), "done");
    EXPECT_EQ(status_of("H-2"), "failed");
    EXPECT_EQ(status_of("H-3"), "restart needed");
    EXPECT_EQ(summary(), "2 of 3 done, 1 failed, 1 needs a computer restart");
    QCoreApplication::processEvents();  // the column is fitted once the loop is idle
    // QTreeView makes sizeHintForColumn protected; it is public in QAbstractItemView, hence the
    // reference to the base class.
    const QAbstractItemView& view = tree();
    EXPECT_GE(tree().header()->sectionSize(STATUS_COLUMN), view.sizeHintForColumn(STATUS_COLUMN))
        << "the widest status is cut";

    bay->unplug(*leaving);
    window->scan_drive();
    wait_for_scan();
    EXPECT_EQ(status_of("H-1"), "done");
    EXPECT_EQ(status_of("H-2"), "failed");
    EXPECT_EQ(status_of("H-3"), "(not in the tree)");
    // The status must leave the window's map as well as the tree, or H-3 would still count in the
    // summary, which now covers only H-1 and H-2.
    EXPECT_EQ(window->drive_statuses().count("H-3"), 0u);
    EXPECT_EQ(summary(), "1 of 2 done, 1 failed");
}

}  // namespace
