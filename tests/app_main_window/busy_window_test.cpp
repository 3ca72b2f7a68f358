// The window while something runs: the scan off the GUI thread, input to the busy window,
// closing while work runs, and what a scan reports.
#include "support/holding_latch.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

using namespace ondrel;
using Texts = std::vector<std::string>;

namespace {

// Adds a latch to the window fixture, so a test can stop a scan at a drive and look at the window
// meanwhile. The usual order is hold_probes_at_the_latch(), open_window(), latch.close(), a click
// on the scan button and run_events_until_held(); closing the latch after open_window() lets the
// first scan through.
class BusyWindow : public WindowTest {
protected:
    void TearDown() override
    {
        latch.release();  // a failed test may leave a scan waiting
        WindowTest::TearDown();
    }

    // SYS-7 becomes the system disk through the root mount; H-1 and H-2 are rows 0 and 1 under
    // HARD_DISKS, and of these three drives they alone get panels.
    void add_drives()
    {
        add_nvme_drive("SYS-7", "user");
        mount_root_on_first_nvme();
        add_sata_drive("H-1", "user");
        add_sata_drive("H-2", "user");
    }

    // Every probe of a device first passes the latch, as if the drive were slow to answer for as
    // long as the test keeps the latch closed.
    void hold_probes_at_the_latch()
    {
        // The wrappers call a copy of the old factories: going through sessions would make them
        // call themselves without end.
        const SessionFactories direct = sessions;
        sessions.user = [direct, this](const std::string& path) {
            latch.pass();
            return direct.user(path);
        };
        sessions.loader = [direct, this](const std::string& path) {
            latch.pass();
            return direct.loader(path);
        };
    }

    int log_lines_starting(const QString& start) const
    {
        int count = 0;
        // The log keeps the lines of earlier scans, so a test compares this count with one taken
        // before.
        for (const QString& line : window->log().split(QLatin1Char('\n')))
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

    QToolButton& scan_button() const { return widget<QToolButton>("actionScan_Drives"); }
    QString summary() const { return widget<QLabel>("labelScanSummary").text(); }

    // A left click on the check box of a tree item, as the pointer gives it.
    void click_check_box(QTreeWidgetItem& item) const
    {
        const QRect row = tree().visualItemRect(&item);
        const int indicator = tree().style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &tree());
        // Half an indicator plus three pixels from the row's left edge: an indicator 16 pixels
        // wide gives left + 11.
        const QPoint at(row.left() + indicator / 2 + 3, row.center().y());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // A mouse event's button set is the state after the event, so the press carries the
            // left button and the release none.
            QMouseEvent event(type, at, tree().viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(tree().viewport(), &event);
        }
    }

    QShortcut& shortcut(const QKeySequence& keys) const
    {
        for (QShortcut* candidate : window->findChildren<QShortcut*>()) {
            if (candidate->key() == keys)
                return *candidate;
        }
        // The method returns a reference, so a missing shortcut has to throw; the message names
        // the keys.
        throw std::logic_error("no shortcut " + keys.toString().toStdString());
    }

    HoldingLatch latch{SCAN_TIME_LIMIT_MS};
};

TEST_F(BusyWindow, WhileTheScanWaitsOnADriveTheWindowRunsItsEventsAndIgnoresClicksOnTheTree)
{
    add_drives();
    hold_probes_at_the_latch();
    open_window();
    window->show();
    QApplication::processEvents();
    QTreeWidgetItem& drive = drive_item(HARD_DISKS, 0);
    // Two clicks on the idle window prove that the synthetic click works and leave the box checked
    // again. Without them, the unchanged box in the busy window could mean no more than a missed
    // click.
    click_check_box(drive);
    ASSERT_EQ(drive.checkState(0), Qt::Unchecked) << "the click reaches the check box of an idle window";
    click_check_box(drive);
    ASSERT_EQ(drive.checkState(0), Qt::Checked);
    const int listings = log_lines_starting("List disks: ");

    // The scan's first probe waits at the latch until the test releases it.
    latch.close();
    scan_button().click();
    ASSERT_TRUE(window->scanning()) << "the click returns while the scan runs";
    ASSERT_TRUE(latch.run_events_until_held()) << "the scan reached a drive";
    EXPECT_TRUE(window->scanning());
    EXPECT_EQ(log_lines_starting("List disks: "), listings + 1)
        << "the event loop ran the scan's queued log line while the scan waits on the drive";
    click_check_box(drive_item(HARD_DISKS, 0));  // still the tree of the previous scan
    EXPECT_EQ(drive_item(HARD_DISKS, 0).checkState(0), Qt::Checked) << "the click on the busy tree was ignored";
    EXPECT_TRUE(latch.holds()) << "all of it while the scan still waited";

    latch.release();
    wait_for_scan();
    EXPECT_FALSE(latch.gave_up()) << "the scan went on only when the test let it";
    EXPECT_EQ(drive_item(HARD_DISKS, 0).checkState(0), Qt::Checked) << "the check mark outlives the scan";
    EXPECT_EQ(upgrade_panels().size(), 2u);
}

TEST_F(BusyWindow, ScanLogLinesKeepTheirOrder)
{
    add_drives();
    open_window();
    const QStringList lines = window->log().split('\n');
    // The positions are relative to the first scan line. The two lines after the system disk's are
    // left unchecked, but the clearing of the tree must come right behind them.
    const int scanning = lines.indexOf("Scanning drive...");
    ASSERT_GE(scanning, 0);
    EXPECT_TRUE(lines.at(scanning + 1).startsWith("List disks: ['/dev/nvme0'")) << lines.at(scanning + 1).toStdString();
    EXPECT_EQ(lines.at(scanning + 2), "System Disk: DiskUser(/dev/nvme0, SYS-7) bus type is NVME");
    EXPECT_EQ(lines.indexOf("Clearing device tree..."), scanning + 5);
}

TEST_F(BusyWindow, ClosingDuringJobsAsksThenWaitsForTheirEnd)
{
    add_drives();
    open_window();
    window->show();
    emit upgrade_panels().at(0)->work();
    emit upgrade_panels().at(1)->work();

    confirm_answer = false;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith("A firmware download is running on 2 drives; closing now waits for it to end."))
        << questions[0].toStdString();
    EXPECT_TRUE(window->isVisible()) << "the user said no";

    confirm_answer = true;
    // close() returns false even after a yes: the window remembers the wish and closes itself when
    // the last job is done. The second request asks again, which makes two questions.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible()) << "it waits for the downloads";
    emit upgrade_panels().at(0)->done();
    // Running the events gives a wrongly early close the chance to happen before the check.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "one download still runs";
    emit upgrade_panels().at(1)->done();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "closed once the last download ended";
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(BusyWindow, ClosingDuringAScanNamesTheScan)
{
    add_drives();
    hold_probes_at_the_latch();
    open_window();
    window->show();
    latch.close();
    scan_button().click();
    ASSERT_TRUE(latch.run_events_until_held());
    confirm_answer = true;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith("A drive scan is running; closing now waits for it to end."));
    EXPECT_TRUE(window->isVisible()) << "it waits for the scan";
    latch.release();
    wait_for_scan();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(BusyWindow, IdleWindowClosesWithoutAsking)
{
    add_drives();
    open_window();
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(questions.empty());
}

TEST_F(BusyWindow, StatusBarSaysWhatTheScanFoundAndWhatItLeftOut)
{
    add_nvme_drive("SYS-7", "user");
    mount_root_on_first_nvme();
    add_nvme_drive("FOREIGN", "other maker");
    add_sata_drive("H-1", "user");
    add_sata_drive("H-2", "user");
    add_sata_drive("B-1", "loader");
    open_window();

    // The four are SYS-7, H-1, H-2 and B-1. FOREIGN on /dev/nvme1 is counted apart, and the
    // tooltip gives two reasons for it because it was probed as a user drive and as a loader
    // drive.
    EXPECT_EQ(summary(), "4 drives: 1 system, 2 user mode, 1 loader mode; 1 device not recognised (/dev/nvme1)");
    const QString details = widget<QLabel>("labelScanSummary").toolTip();
    EXPECT_TRUE(details.contains("/dev/nvme1 - user mode: ")) << details.toStdString();
    EXPECT_TRUE(details.contains("not a user drive")) << details.toStdString();
    EXPECT_TRUE(details.contains("not a loader drive")) << details.toStdString();
}

TEST_F(BusyWindow, WithoutDrivesTheStatusBarAndBothTabsSaySo)
{
    open_window();
    EXPECT_EQ(summary(), "No drives found");
    EXPECT_TRUE(widget<QLabel>("labelScanSummary").toolTip().isEmpty());
    const auto labels = window->findChildren<QLabel*>("labelEmptyTab");
    ASSERT_EQ(labels.size(), 1) << "the Upgrade tab says so";
    EXPECT_TRUE(labels.front()->text().startsWith("No drives found.")) << labels.front()->text().toStdString();
    // The Analysis tab gets its text when it is first shown, so one label exists before the switch
    // and two after.
    tabs().setCurrentIndex(window->analysis_tab_index());
    QApplication::processEvents(QEventLoop::AllEvents);
    // Widgets handed to deleteLater() remain children until their deletion event is delivered, and
    // findChildren would count them. processEvents() called from outside a running loop leaves
    // such events waiting, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto both = window->findChildren<QLabel*>("labelEmptyTab");
    EXPECT_EQ(both.size(), 2) << "the Analysis tab says so too";
}

TEST_F(BusyWindow, PanelsReplaceTheEmptyTabText)
{
    add_drives();
    open_window();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QLabel*>("labelEmptyTab").isEmpty());
}

TEST_F(BusyWindow, ReScanKeepsTheCheckMarksOfDrivesStillThere)
{
    add_drives();
    open_window();
    drive_item(HARD_DISKS, 0).setCheckState(0, Qt::Unchecked);  // H-1
    // A new drive next to an unchecked one separates a remembered mark from the default: H-1 stays
    // off and H-3 comes on. With one of its three drives off, the group box reads unchecked, not
    // partly checked.
    add_sata_drive("H-3", "user");

    scan_button().click();
    wait_for_scan();

    EXPECT_EQ(tree_texts(), (Texts{"System Disks: SYS-7", "Hard Disks: H-1 H-2 H-3"}));
    EXPECT_EQ(drive_item(HARD_DISKS, 0).checkState(0), Qt::Unchecked) << "H-1 stays unchecked";
    EXPECT_EQ(drive_item(HARD_DISKS, 1).checkState(0), Qt::Checked);
    EXPECT_EQ(drive_item(HARD_DISKS, 2).checkState(0), Qt::Checked) << "a new drive comes checked";
    EXPECT_EQ(group_item(HARD_DISKS).checkState(0), Qt::Unchecked);
    EXPECT_EQ(serials_of(upgrade_panels()), (Texts{"H-2", "H-3"}));
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
}

TEST_F(BusyWindow, ReScanWithEveryHardDiskUncheckedStaysEmpty)
{
    add_drives();
    open_window();
    // Unchecking the group unchecks its drives, which leaves no hard disk selected and puts the
    // job state in EMPTY. The new scan must not fall back on the checked default.
    group_item(HARD_DISKS).setCheckState(0, Qt::Unchecked);
    ASSERT_EQ(window->job_state().state(), JobState::EMPTY);

    scan_button().click();
    wait_for_scan();
    EXPECT_EQ(group_item(HARD_DISKS).checkState(0), Qt::Unchecked);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY);
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
}

TEST_F(BusyWindow, KeysScanOpenTheAboutDialogAndRunTheAllButtons)
{
    add_drives();
    open_window();
    EXPECT_TRUE(scan_button().toolTip().contains("F5"));
    EXPECT_TRUE(button("pushButtonUpgradeAll").toolTip().contains("Ctrl+U"));
    EXPECT_TRUE(button("pushButtonAnalysisAll").toolTip().contains("Ctrl+Shift+A"));

    emit shortcut(QKeySequence(Qt::Key_F5)).activated();
    EXPECT_TRUE(window->scanning());
    wait_for_scan();

    QString about_title;
    // The dialog is modal and runs its own event loop inside the emit below, so the timer has to
    // be queued first: it fires in that loop, reads the title and closes the dialog. Otherwise the
    // emit would not return. Without a dialog the title stays empty and the check fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            about_title = dialog->windowTitle();
            dialog->close();
        }
    });
    emit shortcut(QKeySequence(Qt::Key_F1)).activated();
    EXPECT_EQ(about_title, "Veltrane Ondrel Tool");

    // Ctrl+U is pressed from the other tab: the tab switches within the emit, while the panels and
    // their clicks come later and have to be waited for, in this order.
    tabs().setCurrentIndex(window->analysis_tab_index());
    emit shortcut(QKeySequence(Qt::CTRL | Qt::Key_U)).activated();
    EXPECT_EQ(tabs().currentIndex(), window->upgrade_tab_index()) << "first shows the Upgrade tab";
    wait_for_panels();
    wait_for_all_clicks();
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1) << "one press: the tab, then its panels";
    // The counters go on from 1, so a press that clicked twice, or panels built anew, would miss
    // 2.
    emit shortcut(QKeySequence(Qt::CTRL | Qt::Key_U)).activated();
    wait_for_all_clicks();
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 2) << "on its own tab the key presses the button";

    // With a job running on the Upgrade tab, neither key may start a scan or leave the tab.
    emit upgrade_panels().at(0)->work();
    emit shortcut(QKeySequence(Qt::Key_F5)).activated();
    EXPECT_FALSE(window->scanning()) << "no scan while a job runs";
    emit shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)).activated();
    EXPECT_EQ(tabs().currentIndex(), window->upgrade_tab_index()) << "the other tab is closed while busy";
}

TEST_F(BusyWindow, GlobalOptionsIsDisabledAndHeaderButtonsTakeFocus)
{
    // Even in an idle window the options button stays disabled. StrongFocus accepts focus by Tab
    // as well as by click.
    open_window();
    EXPECT_FALSE(widget<QToolButton>("actionGlobal_Options").isEnabled());
    for (const char* name : {"actionDevice_Manager", "actionScan_Drives", "actionHelp_Topic"}) {
        EXPECT_EQ(widget<QToolButton>(name).focusPolicy(), Qt::StrongFocus) << name;
    }
}

}  // namespace
