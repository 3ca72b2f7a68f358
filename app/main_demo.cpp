// ondrel-demo: the service tool's window on the emulated drive bay, with demo keys, a fast
// clock and its own working directory "ondrel-demo-work" below the current one.
//
// The drives keep what they run between runs of the demo: when the demo ends (as when the
// computer is switched off) every drive powers up anew, and their states go to
// "demo-drives.json" of the working directory, which the next run reads.
//
// With ONDREL_DEMO_SCREENSHOT=<file.png> in the environment the demo saves a picture of its
// window into that file once the first scan is shown, and quits. With ONDREL_DEMO_SCENE=analysis
// as well it first runs "Analyze All" on the Analysis tab and waits until every analysis is done;
// with ONDREL_DEMO_SCENE=upgrade it clicks "Check Files" and then "Upgrade All" on the Upgrade
// tab and waits until every upgrade has ended. ONDREL_DEMO_BUSY_SCREENSHOT names a file for a
// picture of the window while that first scan runs.
//
// ONDREL_DEMO_SCENE=tour walks through the tool's stages and saves one picture of each into the
// folder ONDREL_DEMO_TOUR_DIR names, then quits: the first scan ("tour-1-scan.png"), "Upgrade
// All" under way ("tour-2-upgrade-running.png") and ended ("tour-3-upgrade-finished.png"), and
// "Analyze All" ended ("tour-4-analysis.png").
#include "app/analysis.h"
#include "app/high_dpi.h"
#include "app/main_window.h"
#include "app/ui/round_progress_bar.h"
#include "app/ui/image_resources.h"
#include "app/upgrade_panel.h"
#include "emulator/demo_environment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int SCREENSHOT_DELAY_MS = 1500;
const char* const WORK_DIRECTORY = "ondrel-demo-work";
const char* const SCREENSHOT_VARIABLE = "ONDREL_DEMO_SCREENSHOT";
const char* const BUSY_SCREENSHOT_VARIABLE = "ONDREL_DEMO_BUSY_SCREENSHOT";
const char* const SCENE_VARIABLE = "ONDREL_DEMO_SCENE";
const char* const TOUR_DIRECTORY_VARIABLE = "ONDREL_DEMO_TOUR_DIR";
constexpr int SCENE_POLL_MS = 250;
// The upgrade picture is taken once half the running upgrades' bars show at least this much.
constexpr double TOUR_UNDER_WAY_PERCENT = 20;
// The analysis picture's window is this much wider, so the archive links are shown whole.
constexpr int TOUR_ANALYSIS_EXTRA_WIDTH = 200;

bool enter_work_directory() {
  QDir current = QDir::current();
  if (!current.mkpath(QLatin1String(WORK_DIRECTORY)) || !QDir::setCurrent(current.filePath(QLatin1String(WORK_DIRECTORY)))) {
    std::fprintf(stderr, "ondrel-demo: cannot use the working directory %s\n", WORK_DIRECTORY);
    return false;
  }
  return true;
}

// A screenshot file asked for, made absolute against the directory the demo started in.
QString screenshot_file(const char* variable) {
  const QString file = qEnvironmentVariable(variable);
  return file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
}

bool save_screenshot(QWidget& window, const QString& file) {
  const bool saved = window.grab().save(file, "PNG");
  std::fprintf(saved ? stdout : stderr, "ondrel-demo: %s %s\n", saved ? "screenshot saved to" : "cannot write",
               qPrintable(file));
  return saved;
}

void take_screenshot_later(QWidget& window, const QString& file) {
  QTimer::singleShot(SCREENSHOT_DELAY_MS, &window,
                     [&window, file] { QApplication::exit(save_screenshot(window, file) ? 0 : 1); });
}


bool analyses_running(const ondrel::MainWindow& window) {
  for (ondrel::JobPanel* panel : window.analysis_panels()) {
    if (const auto* analysis = qobject_cast<ondrel::Analysis*>(panel); analysis && analysis->is_running()) return true;
  }
  return false;
}

bool upgrade_panels_where(const ondrel::MainWindow& window, bool (ondrel::Upgrade::*test)() const) {
  for (ondrel::JobPanel* panel : window.upgrade_panels()) {
    if (const auto* upgrade = qobject_cast<ondrel::Upgrade*>(panel); upgrade && (upgrade->*test)()) return true;
  }
  return false;
}

// Calls `then` once `busy` answers false, looking every SCENE_POLL_MS.
void when_done(ondrel::MainWindow& window, std::function<bool()> busy, std::function<void()> then) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [poll, busy = std::move(busy), then = std::move(then)] {
    if (busy()) return;
    poll->stop();
    poll->deleteLater();
    then();
  });
  poll->start(SCENE_POLL_MS);
}

// Runs `then` once the first scan is shown with the current tab's panels (the scan runs off the
// GUI thread; panels are built one per turn of the event loop).
void after_first_scan(ondrel::MainWindow& window, std::function<void()> then) {
  when_done(window, [&window] { return window.scanning() || window.building_panels(); }, std::move(then));
}

void click(ondrel::MainWindow& window, const char* button) {
  window.findChild<QPushButton*>(QLatin1String(button))->click();
}

// Shows the Analysis tab, clicks "Analyze All" and calls `then` once every analysis has ended.
void analyze_all_then(ondrel::MainWindow& window, std::function<void()> then) {
  window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.analysis_tab_index());
  click(window, "pushButtonAnalysisAll");
  when_done(window, [&window] { return window.building_panels() || analyses_running(window); }, std::move(then));
}

// Grows the window until the Upgrade tab shows every panel without scrolling.
void show_every_upgrade_panel(ondrel::MainWindow& window) {
  auto* area = window.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
  const QSize wanted = area->widget()->sizeHint();
  const QSize shown = area->viewport()->size();
  window.resize(window.size() + QSize(std::max(0, wanted.width() - shown.width()),
                                      std::max(0, wanted.height() - shown.height())));
}

// Whether upgrades run and at least half of them show progress (a bar between `percent` and its
// end), or one of them has ended already while others still run.
bool upgrades_under_way(const ondrel::MainWindow& window, double percent) {
  int running = 0, moving = 0, ended = 0;
  for (ondrel::JobPanel* panel : window.upgrade_panels()) {
    auto* upgrade = qobject_cast<ondrel::Upgrade*>(panel);
    if (upgrade == nullptr) continue;
    if (!upgrade->is_running()) {
      ended += upgrade->progress_bar().value() >= 100 ? 1 : 0;
      continue;
    }
    ++running;
    const double value = upgrade->progress_bar().value();
    moving += value >= percent && value < 100 ? 1 : 0;
  }
  return running > 0 && (2 * moving >= running || ended > 0);
}

// Shows the Upgrade tab, clicks "Check Files", and once every panel has its drive's information
// "Upgrade All"; calls `under_way` (when given) once the upgrades show their progress, and `then`
// once every upgrade has ended.
void upgrade_all_then(ondrel::MainWindow& window, std::function<void()> then, std::function<void()> under_way = {}) {
  window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.upgrade_tab_index());
  click(window, "pushButtonCheckFiles");
  const auto running = [&window] { return upgrade_panels_where(window, &ondrel::Upgrade::is_running); };
  const auto until_ended = [&window, running, then = std::move(then)] {
    when_done(window, running, [&window, then] {
      show_every_upgrade_panel(window);
      then();
    });
  };
  when_done(window,
            [&window] {
              return window.building_panels() || upgrade_panels_where(window, &ondrel::Upgrade::is_preparing);
            },
            [&window, running, until_ended, under_way = std::move(under_way)] {
              if (!under_way) {
                click(window, "pushButtonUpgradeAll");
                until_ended();
                return;
              }
              show_every_upgrade_panel(window);
              click(window, "pushButtonUpgradeAll");
              when_done(window, [&window, running] { return running() && !upgrades_under_way(window, TOUR_UNDER_WAY_PERCENT); },
                        [under_way, until_ended] {
                          under_way();
                          until_ended();
                        });
            });
}

// The tour: a picture of each stage into `directory`, then the demo quits (with 1 when a picture
// could not be taken).
void run_tour(ondrel::MainWindow& window, const QDir& directory) {
  auto failed = std::make_shared<bool>(false);
  const auto picture = [&window, directory, failed](const char* name) {
    if (!save_screenshot(window, directory.filePath(QLatin1String(name)))) *failed = true;
  };
  const auto analysis = [&window, picture, failed, size = window.size()] {
    window.resize(size + QSize(TOUR_ANALYSIS_EXTRA_WIDTH, 0));
    analyze_all_then(window, [&window, picture, failed] {
      QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [picture, failed] {
        picture("tour-4-analysis.png");
        QApplication::exit(*failed ? 1 : 0);
      });
    });
  };
  const auto upgrade = [&window, picture, failed, analysis] {
    upgrade_all_then(
        window,
        [&window, picture, analysis] {
          QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [picture, analysis] {
            picture("tour-3-upgrade-finished.png");
            analysis();
          });
        },
        [&window, picture, failed] {
          if (!upgrade_panels_where(window, &ondrel::Upgrade::is_running)) {
            std::fprintf(stderr, "ondrel-demo: the upgrades ended before a picture of them under way\n");
            *failed = true;
            return;
          }
          show_every_upgrade_panel(window);
          picture("tour-2-upgrade-running.png");
        });
  };
  after_first_scan(window, [&window, picture, upgrade] {
    QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [&window, picture, upgrade] {
      show_every_upgrade_panel(window);
      picture("tour-1-scan.png");
      upgrade();
    });
  });
}

// Runs the scene asked for, then `then`.
void run_scene_then(ondrel::MainWindow& window, std::function<void()> then) {
  const QString scene = qEnvironmentVariable(SCENE_VARIABLE);
  if (scene == QLatin1String("analysis")) {
    analyze_all_then(window, std::move(then));
  } else if (scene == QLatin1String("upgrade")) {
    upgrade_all_then(window, std::move(then));
  } else {
    then();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ondrel::enable_high_dpi();
  QApplication application(argc, argv);
  const QString screenshot = screenshot_file(SCREENSHOT_VARIABLE);
  const QString busy_screenshot = screenshot_file(BUSY_SCREENSHOT_VARIABLE);
  if (!enter_work_directory()) return 1;
  ondrel::emulator::DemoEnvironment demo;
  for (const auto& written : demo.packages_written()) {
    std::fprintf(stdout, "ondrel-demo: wrote the demo package %s\n", written.c_str());
  }
  for (const std::string& warning : demo.warnings()) {
    std::fprintf(stderr, "ondrel-demo: %s\n", warning.c_str());
  }
  ondrel::register_ui_resources();

  ondrel::MainWindow window;
  window.show();
  // The first scan's result cannot arrive before control returns to the event loop; only the
  // pending layouts are done first, as the loop would before painting.
  if (!busy_screenshot.isEmpty()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    save_screenshot(window, busy_screenshot);
  }
  if (qEnvironmentVariable(SCENE_VARIABLE) == QLatin1String("tour")) {
    const QString tour_directory = screenshot_file(TOUR_DIRECTORY_VARIABLE);
    if (tour_directory.isEmpty() || !QDir().mkpath(tour_directory)) {
      std::fprintf(stderr, "ondrel-demo: the tour needs a folder for its pictures in %s\n", TOUR_DIRECTORY_VARIABLE);
      return 2;
    }
    run_tour(window, QDir(tour_directory));
  } else if (!screenshot.isEmpty()) {
    after_first_scan(window, [&window, screenshot] {
      if (qEnvironmentVariable(SCENE_VARIABLE).isEmpty()) {
        take_screenshot_later(window, screenshot);
        return;
      }
      QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [&window, screenshot] {
        run_scene_then(window, [&window, screenshot] { take_screenshot_later(window, screenshot); });
      });
    });
  }
  const int status = application.exec();
  if (const auto problem = demo.shut_down()) {
    std::fprintf(stderr, "ondrel-demo: %s\n", problem->c_str());
  }
  return status;
}
