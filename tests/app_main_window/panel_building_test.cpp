// A tab's panels are built one per turn of the event loop: the window answers in between, a
// button pressed while they are built still reaches them all, and a new scan drops what its
// drives replace.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

using namespace ondrel;
using Texts = std::vector<std::string>;

namespace {

class PanelBuilding : public WindowTest {
protected:
    void add_four_hard_disks()
    {
        add_nvme_drive("H-1", "user");
        add_nvme_drive("H-2", "user");
        add_sata_drive("H-3", "user");
        add_sata_drive("H-4", "user");
    }

    // Panels whose building starts a timer without interval, as building a real panel does (its
    // first paint, its drive's first answer): the timer falls due while the panel is being built.
    // With `after_an_event`, the timer is started by an event the building posts (as a layout
    // request or a drive's answer handled after the panel is built starts one), so it falls due
    // after the building. When it fires it notes how many panels the tab has.
    PanelFactories panels_starting_timers(bool after_an_event = false)
    {
        PanelFactories panels = dummy_panels();
        const auto make = std::move(panels.make_upgrade_panel);
        panels.make_upgrade_panel = [make, after_an_event, this](std::shared_ptr<DiskWorker> worker,
                                                                 SharedPackages packages, const QString& log,
                                                                 QWidget* parent) {
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer.get(), &QTimer::timeout,
                             [this] { seen.push_back(window->upgrade_panels().size()); });
            if (after_an_event) {
                QMetaObject::invokeMethod(
                    timer.get(), [started = timer.get()] { started->start(); }, Qt::QueuedConnection);
            } else {
                timer->start();
            }
            timers.push_back(std::move(timer));
            return make(std::move(worker), std::move(packages), log, parent);
        };
        return panels;
    }

    // Runs the event loop until every timer started by a panel has fired.
    void wait_for_the_timers()
    {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [this, &loop] {
            if (seen.size() == timers.size())
                loop.quit();
        });
        check.start(0);
        QTimer::singleShot(SCAN_TIME_LIMIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The Upgrade tab is filled with panels_starting_timers(after_an_event): each panel's timer
    // fires before the next panel is built.
    void expect_each_timer_before_the_next_panel(bool after_an_event)
    {
        add_four_hard_disks();
        open_window(panels_starting_timers(after_an_event));
        timers.clear();
        seen.clear();

        button("pushButtonCheckFiles").click();
        ASSERT_TRUE(window->building_panels());
        EXPECT_TRUE(window->upgrade_panels().empty()) << "nothing is built before the loop runs";
        wait_for_panels();
        wait_for_the_timers();
        ASSERT_EQ(timers.size(), 4u);
        EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4}))
            << "each panel's timer ran before the next panel was built";
    }

    std::vector<std::unique_ptr<QTimer>> timers;
    std::vector<std::size_t> seen;  // the tab's panel count each time one of the timers fired
};

TEST_F(PanelBuilding, TimersDueDuringAPanelRunBeforeTheNext)
{
    expect_each_timer_before_the_next_panel(false);
}

TEST_F(PanelBuilding, TimersStartedByEventsOfAPanelRunBeforeTheNext)
{
    expect_each_timer_before_the_next_panel(true);
}

// A panel is made in the tab's content, where it stays: made apart and moved in, each of its
// widgets would take the window's style twice.
TEST_F(PanelBuilding, PanelsAreMadeWhereTheyStay)
{
    add_four_hard_disks();
    std::vector<QWidget*> made_in;
    PanelFactories panels = dummy_panels();
    panels.make_upgrade_panel = [&made_in, make = panels.make_upgrade_panel](std::shared_ptr<DiskWorker> worker,
                                                                             SharedPackages packages,
                                                                             const QString& log, QWidget* parent) {
        made_in.push_back(parent);
        return make(std::move(worker), std::move(packages), log, parent);
    };
    panels.make_analysis_panel = [&made_in, make = panels.make_analysis_panel](std::shared_ptr<DiskWorker> worker,
                                                                               const QString& log, QWidget* parent) {
        made_in.push_back(parent);
        return make(std::move(worker), log, parent);
    };
    open_window(panels);
    tabs().setCurrentIndex(window->analysis_tab_index());
    std::vector<JobPanel*> built = upgrade_panels();
    built.insert(built.end(), analysis_panels().begin(), analysis_panels().end());

    ASSERT_EQ(built.size(), made_in.size());
    for (std::size_t index = 0; index < built.size(); ++index) {
        EXPECT_NE(made_in[index], nullptr);
        EXPECT_EQ(built[index]->parentWidget(), made_in[index]);
    }
}

TEST_F(PanelBuilding, AllButtonsReachPanelsBuiltAfterThePress)
{
    add_four_hard_disks();
    open_window();

    button("pushButtonCheckFiles").click();
    QCoreApplication::processEvents();  // some panels, not all
    ASSERT_TRUE(window->building_panels());
    button("pushButtonUpgradeAll").click();
    EXPECT_TRUE(upgrade_questions.empty()) << "the question waits for the panels still to come";
    wait_for_panels();
    wait_for_all_clicks();
    ASSERT_EQ(upgrade_panels().size(), 4u);
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1);
    ASSERT_EQ(upgrade_questions.size(), 1u) << "one question for every drive";
    EXPECT_EQ(upgrade_questions.front().size(), 4u);

    button("pushButtonCheckFiles").click();
    wait_for_panels();
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 0) << "an earlier press is not kept";
}

TEST_F(PanelBuilding, ANewScanDropsPanelsNotYetBuilt)
{
    add_four_hard_disks();
    open_window();

    button("pushButtonCheckFiles").click();
    window->scan_drive();
    wait_for_scan();
    EXPECT_EQ(serials_of(upgrade_panels()), (Texts{"H-1", "H-2", "H-3", "H-4"})) << "each drive once";
    for (JobPanel* panel : upgrade_panels()) {
        const auto& worker = dynamic_cast<DummyPanel&>(*panel).worker;
        const auto& now = window->drives().disks.at(QString::fromStdString(worker->serial_number()));
        EXPECT_EQ(worker.get(), now.get()) << "a worker of the new scan";
    }
}

}  // namespace
