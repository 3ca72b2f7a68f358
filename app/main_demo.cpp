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
#include "app/analysis.h"
#include "app/high_dpi.h"
#include "app/main_window.h"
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
#include <string>

namespace {

constexpr int SCREENSHOT_DELAY_MS = 1500;
const char* const WORK_DIRECTORY = "ondrel-demo-work";
const char* const SCREENSHOT_VARIABLE = "ONDREL_DEMO_SCREENSHOT";
const char* const BUSY_SCREENSHOT_VARIABLE = "ONDREL_DEMO_BUSY_SCREENSHOT";
const char* const SCENE_VARIABLE = "ONDREL_DEMO_SCENE";
constexpr int SCENE_POLL_MS = 250;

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

// Runs `then` once the first scan is shown (the scan runs off the GUI thread).
void after_first_scan(ondrel::MainWindow& window, const std::function<void()>& then) {
  if (!window.scanning()) {
    then();
    return;
  }
  QObject::connect(&window, &ondrel::MainWindow::scan_finished, &window, then);  // the demo quits after its picture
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

void click(ondrel::MainWindow& window, const char* button) {
  window.findChild<QPushButton*>(QLatin1String(button))->click();
}

// Shows the Analysis tab, clicks "Analyze All" and calls `then` once every analysis has ended.
void analyze_all_then(ondrel::MainWindow& window, std::function<void()> then) {
  window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.analysis_tab_index());
  click(window, "pushButtonAnalysisAll");
  when_done(window, [&window] { return analyses_running(window); }, std::move(then));
}

// Grows the window until the Upgrade tab shows every panel without scrolling.
void show_every_upgrade_panel(ondrel::MainWindow& window) {
  auto* area = window.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
  const QSize wanted = area->widget()->sizeHint();
  const QSize shown = area->viewport()->size();
  window.resize(window.size() + QSize(std::max(0, wanted.width() - shown.width()),
                                      std::max(0, wanted.height() - shown.height())));
}

// Shows the Upgrade tab, clicks "Check Files", and once every panel has its drive's information
// "Upgrade All"; calls `then` once every upgrade has ended.
void upgrade_all_then(ondrel::MainWindow& window, std::function<void()> then) {
  window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.upgrade_tab_index());
  click(window, "pushButtonCheckFiles");
  when_done(window, [&window] { return upgrade_panels_where(window, &ondrel::Upgrade::is_preparing); },
            [&window, then = std::move(then)] {
              click(window, "pushButtonUpgradeAll");
              when_done(window, [&window] { return upgrade_panels_where(window, &ondrel::Upgrade::is_running); },
                        [&window, then] {
                          show_every_upgrade_panel(window);
                          then();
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
  if (!screenshot.isEmpty()) {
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
