// ondrel-demo: the service tool's window on the emulated drive bay, with demo keys, a fast
// clock and its own working directory "ondrel-demo-work" below the current one.
//
// "ondrel-demo --bay 24" shows the large bay instead of the demo bench: 24 drives of the maker,
// 14 NVMe behind two switches and 10 SATA on an HBA, each answering in the time real drives take.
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
#include "app/demo_scenes.h"
#include "app/high_dpi.h"
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "app/work_folder_lock.h"
#include "app/ui/image_resources.h"
#include "demo/demo_environment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>

namespace {

const char* const WORK_DIRECTORY = "ondrel-demo-work";
const char* const SCREENSHOT_VARIABLE = "ONDREL_DEMO_SCREENSHOT";
const char* const BUSY_SCREENSHOT_VARIABLE = "ONDREL_DEMO_BUSY_SCREENSHOT";
const char* const SCENE_VARIABLE = "ONDREL_DEMO_SCENE";
const char* const TOUR_DIRECTORY_VARIABLE = "ONDREL_DEMO_TOUR_DIR";

bool enter_work_directory()
{
    QDir current = QDir::current();
    if (!current.mkpath(QLatin1String(WORK_DIRECTORY)) ||
        !QDir::setCurrent(current.filePath(QLatin1String(WORK_DIRECTORY)))) {
        std::fprintf(stderr, "ondrel-demo: cannot use the working directory %s\n", WORK_DIRECTORY);
        return false;
    }
    return true;
}

// The bay "--bay VALUE" asks for, the demo bench without it; nothing (and a message) for an
// unknown value.
std::optional<ondrel::emulator::DemoBayChoice> chosen_bay(const QStringList& arguments)
{
    const int option = arguments.indexOf(QStringLiteral("--bay"));
    if (option < 0)
        return ondrel::emulator::DemoBayChoice::bench;
    const std::string value = option + 1 < arguments.size() ? arguments.at(option + 1).toStdString() : "";
    const auto choice = ondrel::emulator::demo_bay_named(value);
    if (!choice)
        std::fprintf(stderr, "ondrel-demo: unknown bay '%s': --bay 24 is the large bay\n", value.c_str());
    return choice;
}

// A screenshot file asked for, made absolute against the directory the demo started in.
QString screenshot_file(const char* variable)
{
    const QString file = qEnvironmentVariable(variable);
    return file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace ondrel::demo;
    ondrel::enable_high_dpi();
    QApplication application(argc, argv);
    const auto bay = chosen_bay(QCoreApplication::arguments());
    if (!bay)
        return 2;
    const QString screenshot = screenshot_file(SCREENSHOT_VARIABLE);
    const QString busy_screenshot = screenshot_file(BUSY_SCREENSHOT_VARIABLE);
    if (!enter_work_directory())
        return 1;
    std::optional<ondrel::FolderLock> folder_lock;
    if (!ondrel::lock_work_folder(folder_lock, screenshot.isEmpty()))
        return 1;
    ondrel::emulator::DemoEnvironment demo(std::make_shared<ondrel::ScaledClock>(ondrel::emulator::DEMO_CLOCK_FACTOR),
                                           *bay);
    for (const auto& written : demo.packages_written()) {
        std::fprintf(stdout, "ondrel-demo: wrote the demo package %s\n", written.c_str());
    }
    for (const std::string& warning : demo.warnings()) {
        std::fprintf(stderr, "ondrel-demo: %s\n", warning.c_str());
    }
    ondrel::register_ui_resources();

    // A scene answers the question before "Upgrade All" itself; the tour keeps a picture of it.
    ondrel::MainWindowSetup setup;
    const QString scene = qEnvironmentVariable(SCENE_VARIABLE);
    if (!scene.isEmpty()) {
        const QString tour_directory = screenshot_file(TOUR_DIRECTORY_VARIABLE);
        setup.confirm_upgrades = answer_upgrades_yes(scene == QLatin1String("tour") && !tour_directory.isEmpty()
                                                         ? QDir(tour_directory).filePath("tour-2-upgrade-question.png")
                                                         : QString());
    }
    ondrel::MainWindow window(std::move(setup));
    for (const std::string& warning : demo.warnings()) {
        window.add_notice(QString::fromStdString(warning));  // on the screen, not only on the terminal
    }
    demo.set_save_failure_listener([&window](const std::string& failure) {
        std::fprintf(stderr, "ondrel-demo: %s\n", failure.c_str());
        const QString line = QStringLiteral("ERROR: %1").arg(QString::fromStdString(failure));
        QMetaObject::invokeMethod(
            &window, [&window, line] { window.create_log(line); }, Qt::QueuedConnection);
    });
    ondrel::TerminationSignals termination_signals;
    QObject::connect(&termination_signals, &ondrel::TerminationSignals::received, &window,
                     &ondrel::MainWindow::close_on_signal);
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
            std::fprintf(stderr, "ondrel-demo: the tour needs a folder for its pictures in %s\n",
                         TOUR_DIRECTORY_VARIABLE);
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
                run_scene_then(window, qEnvironmentVariable(SCENE_VARIABLE),
                               [&window, screenshot] { take_screenshot_later(window, screenshot); });
            });
        });
    }
    const int status = application.exec();
    demo.set_save_failure_listener(nullptr);
    if (const auto problem = demo.shut_down()) {
        std::fprintf(stderr, "ondrel-demo: %s\n", problem->c_str());
        return status == 0 ? 1 : status;
    }
    return status;
}
