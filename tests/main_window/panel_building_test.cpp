// A tab's panels are built one per turn of the event loop: the window answers in between, a
// button pressed while they are built still reaches them all, and a new scan drops what its
// drives replace.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

using namespace ondrel;
using Texts = std::vector<std::string>;

namespace {

constexpr unsigned long SLOW_PANEL_MS = 5;

class PanelBuilding : public WindowTest {
 protected:
  void add_four_hard_disks() {
    add_nvme_drive("H-1", "user");
    add_nvme_drive("H-2", "user");
    add_sata_drive("H-3", "user");
    add_sata_drive("H-4", "user");
  }
};

// Panels that take a few milliseconds each to build, as real ones do.
PanelFactories slow_panels() {
  PanelFactories panels = dummy_panels();
  const auto make = std::move(panels.make_upgrade_panel);
  panels.make_upgrade_panel = [make](std::shared_ptr<DiskWorker> worker, SharedPackageMap packages,
                                     const QString& log) {
    QThread::msleep(SLOW_PANEL_MS);
    return make(std::move(worker), std::move(packages), log);
  };
  return panels;
}

TEST_F(PanelBuilding, TimersDueDuringAPanelRunBeforeTheNext) {
  add_four_hard_disks();
  open_window(slow_panels());

  button("pushButtonCheckFiles").click();
  ASSERT_TRUE(window->building_panels());
  EXPECT_TRUE(window->upgrade_panels().empty()) << "nothing is built before the loop runs";
  // A timer that falls due while a panel is built sees every count on the way.
  std::vector<std::size_t> seen{0};
  QTimer watcher;
  watcher.setTimerType(Qt::PreciseTimer);
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const std::size_t count = window->upgrade_panels().size();
    if (seen.back() != count) seen.push_back(count);
  });
  watcher.start();
  wait_for_panels();
  watcher.stop();
  if (seen.back() != window->upgrade_panels().size()) seen.push_back(window->upgrade_panels().size());
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(PanelBuilding, AllButtonsReachPanelsBuiltAfterThePress) {
  add_four_hard_disks();
  open_window();

  button("pushButtonCheckFiles").click();
  QCoreApplication::processEvents();  // some panels, not all
  ASSERT_TRUE(window->building_panels());
  button("pushButtonUpgradeAll").click();
  ASSERT_EQ(upgrade_panels().size(), 4u);
  for (JobPanel* panel : upgrade_panels()) EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 1);

  button("pushButtonCheckFiles").click();
  wait_for_panels();
  for (JobPanel* panel : upgrade_panels()) EXPECT_EQ(dynamic_cast<DummyPanel&>(*panel).clicks, 0) << "an earlier press is not kept";
}

TEST_F(PanelBuilding, ANewScanDropsPanelsNotYetBuilt) {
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
