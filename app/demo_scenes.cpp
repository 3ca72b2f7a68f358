/*
 * Plays scripted scenes in the main window by clicking its buttons, found by object name, and
 * takes pictures of the result. Nothing here blocks: a step starts work, returns at once, and a
 * timer on the event loop polls the window's state until the next step, passed as a function, can
 * run. The tour chains these steps as scan, upgrade and analysis, and ends the application with an
 * exit code that tells whether its pictures were made.
 */
#include "app/demo_scenes.h"

#include "app/analysis.h"
#include "app/main_window.h"
#include "app/ui/round_progress_bar.h"
#include "app/upgrade_all_question.h"
#include "app/upgrade_panel.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace ondrel::demo {

namespace {

constexpr int SCENE_POLL_MS = 250;
// The upgrade picture is taken once half the running upgrades' bars show at least this much.
constexpr double TOUR_UNDER_WAY_PERCENT = 20;
// The analysis picture's window is this much wider, so the archive links are shown whole.
constexpr int TOUR_ANALYSIS_EXTRA_WIDTH = 200;

bool analyses_running(const MainWindow& window)
{
    for (JobPanel* panel : window.analysis_panels()) {
        if (const auto* analysis = qobject_cast<Analysis*>(panel); analysis && analysis->is_running())
            return true;
    }
    return false;
}

// Takes the question as a member pointer, so the same loop serves is_running and is_preparing.
// With no upgrade panels the answer is false.
bool upgrade_panels_where(const MainWindow& window, bool (Upgrade::*test)() const)
{
    for (JobPanel* panel : window.upgrade_panels()) {
        if (const auto* upgrade = qobject_cast<Upgrade*>(panel); upgrade && (upgrade->*test)())
            return true;
    }
    return false;
}

// Calls `then` once `busy` answers false, looking every SCENE_POLL_MS.
void when_done(MainWindow& window, std::function<bool()> busy, std::function<void()> then)
{
    // The window owns the timer and is the connection's context, so a wait ends with the window.
    // The first look comes one interval after the call, even when nothing is busy.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, busy = std::move(busy), then = std::move(then)] {
        if (busy())
            return;
        // Stopped before `then` runs, because deleteLater does not delete at once and a further
        // timeout would call `then` again.
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start(SCENE_POLL_MS);
}

void click(MainWindow& window, const char* button)
{
    // The name must belong to a button of the window, as the result is used directly.
    // QPushButton::click does nothing while the button is disabled.
    window.findChild<QPushButton*>(QLatin1String(button))->click();
}

// Grows the window until the Upgrade tab shows every panel without scrolling.
void show_every_upgrade_panel(MainWindow& window)
{
    auto* area = window.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    const QSize wanted = area->widget()->sizeHint();
    const QSize shown = area->viewport()->size();
    // Adds only what is lacking: contents of 1200 x 900 in a viewport of 1000 x 950 make the
    // window 200 wider and leave its height alone.
    window.resize(window.size() +
                  QSize(std::max(0, wanted.width() - shown.width()), std::max(0, wanted.height() - shown.height())));
}

// Whether upgrades run and at least half of them show progress (a bar between `percent` and its
// end), or one of them has ended already while others still run.
bool upgrades_under_way(const MainWindow& window, double percent)
{
    int running = 0, moving = 0, ended = 0;
    for (JobPanel* panel : window.upgrade_panels()) {
        auto* upgrade = qobject_cast<Upgrade*>(panel);
        if (upgrade == nullptr)
            continue;
        if (!upgrade->is_running()) {
            ended += upgrade->progress_bar().value() >= 100 ? 1 : 0;
            continue;
        }
        ++running;
        const double value = upgrade->progress_bar().value();
        moving += value >= percent && value < 100 ? 1 : 0;
    }
    // Doubling avoids rounding: of three running upgrades two must be moving, since 2 * 1 is less
    // than 3. With none running the answer is false, so a wait on this must also watch for the end
    // of the run.
    return running > 0 && (2 * moving >= running || ended > 0);
}

}  // namespace

bool save_screenshot(QWidget& window, const QString& file)
{
    // grab() renders the widget itself, so the picture has no desktop frame.
    const bool saved = window.grab().save(file, "PNG");
    std::fprintf(saved ? stdout : stderr, "ondrel-demo: %s %s\n", saved ? "screenshot saved to" : "cannot write",
                 qPrintable(file));
    return saved;
}

void take_screenshot_later(QWidget& window, const QString& file)
{
    QTimer::singleShot(SCREENSHOT_DELAY_MS, &window,
                       [&window, file] { QApplication::exit(save_screenshot(window, file) ? 0 : 1); });
}

std::function<bool(QWidget&, const std::vector<PanelOffer>&)> answer_upgrades_yes(const QString& picture_file)
{
    // Answers yes without waiting for anyone: the question is shown with show(), which returns at
    // once, pictured if a file is named, and closed again.
    return [picture_file](QWidget& parent, const std::vector<PanelOffer>& drives) {
        const auto question = make_upgrade_all_question(parent, drives);
        question->show();
        if (!picture_file.isEmpty())
            save_screenshot(*question, picture_file);
        question->close();
        return true;
    };
}

void after_first_scan(MainWindow& window, std::function<void()> then)
{
    when_done(
        window, [&window] { return window.scanning() || window.building_panels(); }, std::move(then));
}

void analyze_all_then(MainWindow& window, std::function<void()> then)
{
    window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.analysis_tab_index());
    click(window, "pushButtonAnalysisAll");
    // Panels being built and waiting clicks count as busy too; a look at running analyses alone
    // could find none before the first has started.
    when_done(
        window, [&window] { return window.building_panels() || window.clicks_waiting() || analyses_running(window); },
        std::move(then));
}

void upgrade_all_then(MainWindow& window, std::function<void()> then, std::function<void()> under_way)
{
    window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.upgrade_tab_index());
    click(window, "pushButtonCheckFiles");
    // Used by both waits below, so that clicks still waiting are not taken for the end of the run.
    const auto running = [&window] {
        return window.clicks_waiting() || upgrade_panels_where(window, &Upgrade::is_running);
    };
    const auto until_ended = [&window, running, then = std::move(then)] {
        when_done(window, running, [&window, then] {
            show_every_upgrade_panel(window);
            then();
        });
    };
    // The upgrade button is clicked only after the file check has left no panel preparing and the
    // panels are built.
    when_done(
        window, [&window] { return window.building_panels() || upgrade_panels_where(window, &Upgrade::is_preparing); },
        [&window, running, until_ended, under_way = std::move(under_way)] {
            show_every_upgrade_panel(window);
            click(window, "pushButtonUpgradeAll");
            if (!under_way) {
                until_ended();
                return;
            }
            // This wait also ends when nothing runs any more, so `under_way` can be called after
            // the last upgrade has ended and has to check for that itself.
            when_done(
                window, [&window, running] { return running() && !upgrades_under_way(window, TOUR_UNDER_WAY_PERCENT); },
                [under_way, until_ended] {
                    under_way();
                    until_ended();
                });
        });
}

void run_scene_then(MainWindow& window, const QString& scene, std::function<void()> then)
{
    if (scene == QLatin1String("analysis")) {
        analyze_all_then(window, std::move(then));
    } else if (scene == QLatin1String("upgrade")) {
        upgrade_all_then(window, std::move(then));
    } else {
        // A scene name other than the two above starts nothing, and `then` runs at once on the
        // window as it is.
        then();
    }
}

void run_tour(MainWindow& window, const QDir& directory)
{
    // Shared, because the steps below are copied into timers and run after this function has
    // returned; all of them must set and read the same flag.
    auto failed = std::make_shared<bool>(false);
    const auto picture = [&window, directory, failed](const char* name) {
        if (!save_screenshot(window, directory.filePath(QLatin1String(name))))
            *failed = true;
    };
    // The size is taken now, before the upgrade steps enlarge the window. A window of 1000 x 700
    // is therefore 1200 x 700 for the analysis, however far it grew in between.
    const auto analysis = [&window, picture, failed, size = window.size()] {
        window.resize(size + QSize(TOUR_ANALYSIS_EXTRA_WIDTH, 0));
        analyze_all_then(window, [&window, picture, failed] {
            QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [picture, failed] {
                picture("tour-4-analysis.png");
                // The only exit of the tour: a failed picture does not stop the later steps, but
                // makes the code 1.
                QApplication::exit(*failed ? 1 : 0);
            });
        });
    };
    // The steps are defined last to first, since each one holds a copy of the step that follows
    // it.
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
                if (!upgrade_panels_where(window, &Upgrade::is_running)) {
                    std::fprintf(stderr, "ondrel-demo: the upgrades ended before a picture of them under way\n");
                    *failed = true;
                    // Leaves only this callback; the tour still goes on to the finished upgrades
                    // and the analysis.
                    return;
                }
                show_every_upgrade_panel(window);
                picture("tour-2-upgrade-running.png");
            });
    };
    // Starts the chain. The first picture is taken before upgrade() clicks anything, so it shows
    // the panels as the scan left them.
    after_first_scan(window, [&window, picture, upgrade] {
        QTimer::singleShot(SCREENSHOT_DELAY_MS, &window, [&window, picture, upgrade] {
            show_every_upgrade_panel(window);
            picture("tour-1-scan.png");
            upgrade();
        });
    });
}

}  // namespace ondrel::demo
