// What the job state does to the window: panel jobs, the scan, and the controls they grey out.
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <atomic>

using namespace ondrel;

namespace {

// No real job runs here: the tests emit the panels' work() and done() signals themselves, then
// compare job_state() with the controls and the status bar.
class WindowState : public WindowTest {
protected:
    void add_drives(bool with_system_disk)
    {
        add_nvme_drive("SYS-7", with_system_disk ? "user" : "other maker");
        mount_root_on_first_nvme();
        add_sata_drive("H-1", "user");
        add_sata_drive("H-2", "user");
    }

    JobPanel& upgrade_panel(std::size_t position) const { return *upgrade_panels().at(position); }
    QToolButton& scan_button() const { return widget<QToolButton>("actionScan_Drives"); }
    bool tab_enabled(int index) const { return tabs().isTabEnabled(index); }
    // Enabled on its own account (a button on a disabled tab is disabled with its tab).
    static bool own_enabled(const QWidget& widget) { return !widget.testAttribute(Qt::WA_ForceDisabled); }
};

TEST_F(WindowState, PanelJobsGreyOutTheWindowUntilTheLastOneFinished)
{
    add_drives(true);
    open_window();
    ASSERT_EQ(window->job_state().state(), JobState::IDLE);

    // Each work() counts as one job, so two panels give 2, and the window needs two done() signals
    // before it is idle again.
    emit upgrade_panel(0).work();
    emit upgrade_panel(1).work();
    EXPECT_EQ(window->job_state().state(), JobState::BUSY);
    EXPECT_EQ(window->job_state().jobs(), 2);
    EXPECT_FALSE(scan_button().isEnabled());
    EXPECT_FALSE(tree().isEnabled());
    EXPECT_TRUE(tabs().isEnabled());
    EXPECT_TRUE(tab_enabled(window->upgrade_tab_index())) << "the current tab stays usable";
    EXPECT_FALSE(tab_enabled(window->analysis_tab_index()));
    EXPECT_FALSE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
    // The analysis tab was just found disabled, so isEnabled() could not tell whether the button
    // itself was greyed out.
    EXPECT_TRUE(own_enabled(button("pushButtonAnalysisAll"))) << "a system disk is known";
    EXPECT_EQ(status(), "Execute command...");

    emit upgrade_panel(0).done();
    EXPECT_EQ(window->job_state().state(), JobState::BUSY);
    EXPECT_EQ(status(), "Execute command...");

    emit upgrade_panel(1).done();
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_EQ(status(), "Execute command finished.");
    EXPECT_TRUE(scan_button().isEnabled());
    EXPECT_TRUE(tree().isEnabled());
    EXPECT_TRUE(tab_enabled(window->analysis_tab_index()));
    EXPECT_TRUE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_TRUE(button("pushButtonUpgradeAll").isEnabled());
}

TEST_F(WindowState, AnalyzeAllIsGreyedOutDuringAJobWithoutASystemDisk)
{
    add_drives(false);
    open_window();
    // The same job as in the test above, with the opposite result for this button: only the
    // missing system disk differs.
    emit upgrade_panel(0).work();
    EXPECT_FALSE(own_enabled(button("pushButtonAnalysisAll")));
}

TEST_F(WindowState, AJobOfTheSystemDiskAloneIsCountedAndGreysOutScanAndTree)
{
    add_drives(true);
    open_window();
    // This deselects H-1 and H-2. The system disk alone does not make the state IDLE, so it
    // becomes EMPTY.
    group_item(HARD_DISKS).setCheckState(0, Qt::Unchecked);
    ASSERT_EQ(window->job_state().state(), JobState::EMPTY);
    // Panels are built for the current tab, so the tab has to be switched before its panels are
    // asked for.
    tabs().setCurrentIndex(window->analysis_tab_index());
    ASSERT_EQ(analysis_panels().size(), 1u);

    emit analysis_panels().front()->work();
    EXPECT_EQ(window->job_state().state(), JobState::BUSY);
    EXPECT_EQ(window->job_state().jobs(), 1);
    EXPECT_FALSE(scan_button().isEnabled());
    EXPECT_FALSE(tree().isEnabled());
    EXPECT_FALSE(tab_enabled(window->upgrade_tab_index()));

    emit analysis_panels().front()->done();
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY) << "back to what the tree says";
    EXPECT_EQ(window->job_state().jobs(), 0);
    EXPECT_TRUE(scan_button().isEnabled());
    EXPECT_TRUE(tree().isEnabled());
    EXPECT_TRUE(tab_enabled(window->upgrade_tab_index()));
    // Still no hard disk is checked, so there is nothing to upgrade, while the system disk can be
    // analysed.
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
    EXPECT_TRUE(button("pushButtonAnalysisAll").isEnabled());
}

TEST_F(WindowState, ExtraFinishIsIgnored)
{
    add_drives(true);
    open_window();
    const QString before = status();
    // A done() without a work() before it must not take the count from 0 to -1, nor announce a
    // finished command.
    emit upgrade_panel(0).done();
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_EQ(window->job_state().jobs(), 0);
    EXPECT_EQ(status(), before);
}

TEST_F(WindowState, NoDrivesLeaveTheWindowEmpty)
{
    // The drive is in the bay but both session factories refuse it, so the tree does not even get
    // a group.
    add_nvme_drive("FOREIGN", "other maker");
    open_window();

    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_EQ(window->job_state().state(), JobState::EMPTY);
    EXPECT_FALSE(button("pushButtonCheckFiles").isEnabled());
    EXPECT_FALSE(button("pushButtonUpgradeAll").isEnabled());
    EXPECT_FALSE(button("pushButtonAnalysisAll").isEnabled());
    EXPECT_TRUE(scan_button().isEnabled()) << "a scan is always possible outside a job";
}

TEST_F(WindowState, ScanFromIdlePassesThroughBusyWithTheWholeTabWidgetDisabled)
{
    add_drives(true);
    // Atomic, so that the count holds even if the scan opens drives outside the GUI thread.
    std::atomic<int> probes{0};
    // A copy of the original factory, since calling sessions.user inside its own replacement would
    // recurse without end. The replacement must be in place before open_window(), which hands the
    // sessions to the window.
    const SessionFactory user = sessions.user;
    sessions.user = [&](const std::string& path) {
        ++probes;
        return user(path);
    };
    open_window();
    // Each scan tries the user factory once per drive: three drives make 3 here and 6 after the
    // second scan.
    ASSERT_EQ(probes, 3);
    const auto first_workers = window->drives().disks;

    scan_button().click();
    // The event loop has not run since the click, so these checks see the window while the scan is
    // still under way.
    EXPECT_TRUE(window->scanning());
    EXPECT_EQ(window->job_state().state(), JobState::BUSY);
    // Unlike a panel job, which leaves the current tab usable, a scan disables all tabs at once.
    EXPECT_FALSE(tabs().isEnabled());
    EXPECT_FALSE(scan_button().isEnabled());
    EXPECT_FALSE(tree().isEnabled());
    EXPECT_EQ(status(), "Execute command...");
    // The window is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the indicator would show along with the window.
    EXPECT_TRUE(widget<QWidget>("busyIndicator").isVisibleTo(window.get()));

    wait_for_scan();
    EXPECT_EQ(probes, 6);
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_EQ(window->job_state().jobs(), 0);
    EXPECT_TRUE(tabs().isEnabled());
    EXPECT_TRUE(tree().isEnabled());
    EXPECT_EQ(status(), "Execute command finished.");
    EXPECT_FALSE(widget<QWidget>("busyIndicator").isVisibleTo(window.get()));
    EXPECT_NE(window->drives().disks.at("H-1"), first_workers.at("H-1")) << "every scan makes new workers";
    EXPECT_EQ(window->drives().disks.at("H-1")->thread(), window->thread()) << "workers belong to the GUI thread";
}

TEST_F(WindowState, PanelsKeepTheirWorkerAcrossAScan)
{
    add_drives(true);
    open_window();
    const std::shared_ptr<DiskWorker> worker = dynamic_cast<DummyPanel&>(upgrade_panel(0)).worker;

    long held_at_scan_end = 0;
    // The count is taken inside the signal, because wait_for_scan() may run the event loop further
    // and the old panel could be deleted by then. The 2 are this test's own pointer and the
    // panel's; the window's drive list has let go.
    QObject::connect(window.get(), &MainWindow::scan_finished, [&] { held_at_scan_end = worker.use_count(); });
    scan_button().click();
    wait_for_scan();
    EXPECT_EQ(held_at_scan_end, 2) << "held by the panel until it is deleted";
    // Carries out pending deleteLater() calls now, so that only the test's own pointer remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(worker.use_count(), 1) << "released with the panel";
}

TEST_F(WindowState, DeviceManagerButtonShowsAndHidesTheDevicePane)
{
    add_drives(true);
    open_window();
    // A child of a hidden window is never visible, so without show() the last check would fail.
    window->show();
    auto& device_manager = widget<QToolButton>("actionDevice_Manager");
    auto& pane = widget<QTabWidget>("tabDevice");
    EXPECT_TRUE(device_manager.isChecked());
    device_manager.click();
    EXPECT_FALSE(pane.isVisible());
    device_manager.click();
    EXPECT_TRUE(pane.isVisible());
}

TEST_F(WindowState, LeftButtonDragMovesTheWindow)
{
    open_window();
    window->show();
    window->move(100, 100);
    // Read back after the move, since the frame may not land exactly at (100, 100); the checks
    // below use only the offset from here.
    const QPoint start = window->frameGeometry().topLeft();
    // The local position is worked out anew for each event, because the window moves between them.
    const auto send = [this](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(window->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };

    send(QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton, Qt::LeftButton);
    // A move event has no button of its own; the held one stands in the last argument. From (400,
    // 300) to (450, 320) the window must follow by (50, 20).
    send(QEvent::MouseMove, {450, 320}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->frameGeometry().topLeft(), start + QPoint(50, 20));
    send(QEvent::MouseButtonRelease, {450, 320}, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, {500, 400}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->frameGeometry().topLeft(), start + QPoint(50, 20)) << "no drag after the release";

    send(QEvent::MouseButtonPress, {400, 300}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, {420, 300}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window->frameGeometry().topLeft(), start + QPoint(50, 20)) << "only the left button drags";
}

TEST_F(WindowState, TitleNamesTheToolAndItsVersion)
{
    open_window();
    EXPECT_EQ(widget<QLabel>("appName").text(), "Ondrel Tool-V1.4.0.0");
    EXPECT_EQ(window->windowTitle(), "Veltrane Ondrel Tool ");
    // isHidden() is true only for a widget hidden on its own account, so it is meaningful though
    // the window is not shown.
    for (const char* name : {"pushButtonMin", "pushButtonMax", "pushButtonRestore", "pushButtonClose"}) {
        EXPECT_TRUE(button(name).isHidden()) << name;
    }
    EXPECT_EQ(tabs().currentIndex(), window->upgrade_tab_index());
}

}  // namespace
