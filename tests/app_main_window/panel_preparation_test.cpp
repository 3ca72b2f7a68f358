// Panels that read their drive when they are built: no scan starts beside that read, and a panel
// deleted while its work runs still tells the window that the work has ended.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

using namespace ondrel;

namespace {

// A panel whose preparation and job run until the test ends them.
class PreparingPanel : public DummyPanel {
public:
    explicit PreparingPanel(std::shared_ptr<DiskWorker> drive) : DummyPanel(std::move(drive))
    {
        start_preparation();  // as a real panel: before the window has connected to it
    }
    using JobPanel::end_job;
    using JobPanel::end_preparation;
    using JobPanel::start_job;
};

PanelFactories preparing_panels(std::vector<PreparingPanel*>& made)
{
    PanelFactories panels = dummy_panels();
    panels.make_upgrade_panel = [&made](std::shared_ptr<DiskWorker> worker, SharedPackages, const QString&, QWidget*) {
        auto panel = std::make_unique<PreparingPanel>(std::move(worker));
        made.push_back(panel.get());
        return panel;
    };
    return panels;
}

class PanelPreparation : public WindowTest {
protected:
    int scans_logged() const { return static_cast<int>(window->log().count("Scanning drive...")); }
    bool scan_enabled() const { return widget<QToolButton>("actionScan_Drives").isEnabled(); }
    std::vector<PreparingPanel*> made;
};

TEST_F(PanelPreparation, NoScanStartsWhileAPanelReadsItsDrive)
{
    add_nvme_drive("N-1", "user");
    add_nvme_drive("N-2", "user");
    open_window(preparing_panels(made));
    ASSERT_EQ(made.size(), 2U);
    ASSERT_EQ(scans_logged(), 1);

    EXPECT_FALSE(scan_enabled());
    window->scan_drive();  // as F5 would
    EXPECT_FALSE(window->scanning()) << "a scan beside the panels' reads";
    made[0]->end_preparation();
    window->scan_drive();
    EXPECT_FALSE(window->scanning()) << "one panel still reads its drive";
    EXPECT_FALSE(scan_enabled());

    made[1]->end_preparation();
    EXPECT_TRUE(scan_enabled());
    EXPECT_EQ(window->job_state().state(), JobState::IDLE) << "a preparation does not make the window busy";
    made.clear();
    window->scan_drive();
    EXPECT_TRUE(window->scanning());
    wait_for_scan();
    EXPECT_EQ(scans_logged(), 2);
}

TEST_F(PanelPreparation, APanelDeletedWhileItsWorkRunsEndsItForTheWindow)
{
    add_nvme_drive("N-1", "user");
    open_window(preparing_panels(made));
    ASSERT_EQ(made.size(), 1U);
    made[0]->start_job();
    EXPECT_EQ(window->job_state().jobs(), 1);

    // The tab is built anew while the panel's preparation and job still run: the old panel goes.
    QPointer<PreparingPanel> old_panel = made[0];
    made.clear();
    window->prepare(window->upgrade_tab_index(), true);
    wait_for_panels();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(old_panel.isNull());
    EXPECT_EQ(window->job_state().jobs(), 0) << "the deleted panel's job was counted off";
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);

    ASSERT_EQ(made.size(), 1U);
    EXPECT_FALSE(scan_enabled()) << "the new panel reads its drive";
    made[0]->end_preparation();
    EXPECT_TRUE(scan_enabled()) << "the deleted panel's preparation was counted off too";
}

TEST_F(PanelPreparation, TheKeyOfUpgradeAllFromAnotherTabRunsOnceThePanelsHaveReadTheirDrives)
{
    add_nvme_drive("N-1", "user");
    add_nvme_drive("N-2", "user");
    open_window(preparing_panels(made));
    for (PreparingPanel* panel : made)
        panel->end_preparation();
    tabs().setCurrentIndex(window->analysis_tab_index());
    window->prepare(window->analysis_tab_index(), true);  // the Upgrade tab is built anew when shown
    wait_for_panels();
    made.clear();

    QShortcut* upgrade_all = nullptr;
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_U))
            upgrade_all = shortcut;
    }
    ASSERT_NE(upgrade_all, nullptr);
    emit upgrade_all->activated();
    EXPECT_EQ(tabs().currentIndex(), window->upgrade_tab_index());
    wait_for_panels();
    ASSERT_EQ(made.size(), 2U);
    made[0]->end_preparation();
    EXPECT_EQ(made[0]->clicks + made[1]->clicks, 0) << "a panel still reads its drive";
    made[1]->end_preparation();
    wait_for_all_clicks();
    EXPECT_EQ(made[0]->clicks, 1);
    EXPECT_EQ(made[1]->clicks, 1);
}

}  // namespace
