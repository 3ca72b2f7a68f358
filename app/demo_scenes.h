#pragma once
// What the demo does on its own, as a technician would: the scenes ("Analyze All" on every
// drive, "Check Files" then "Upgrade All") and the tour, which saves a picture of each stage.
// Each step waits, without blocking the window, until the window has done what the step before
// asked for.

#include <QDir>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace ondrel {
class MainWindow;
struct PanelOffer;
}  // namespace ondrel

namespace ondrel::demo {

// How long the window is given to paint before a picture is taken.
constexpr int SCREENSHOT_DELAY_MS = 1500;

// Saves a picture of `window` into `file` and says so on the terminal; false when it cannot.
bool save_screenshot(QWidget& window, const QString& file);
// Saves the picture after SCREENSHOT_DELAY_MS, then quits the demo (with 1 when it failed).
void take_screenshot_later(QWidget& window, const QString& file);

// The answer of a scene to the question before "Upgrade All": it shows the real question, saves
// a picture of it into `picture_file` when one is named, and answers yes.
std::function<bool(QWidget&, const std::vector<PanelOffer>&)> answer_upgrades_yes(const QString& picture_file);

// Runs `then` once the first scan is shown with the current tab's panels.
void after_first_scan(MainWindow& window, std::function<void()> then);
// Shows the Analysis tab, clicks "Analyze All" and calls `then` once every analysis has ended.
void analyze_all_then(MainWindow& window, std::function<void()> then);
// Shows the Upgrade tab, clicks "Check Files", and once every panel has its drive's information
// "Upgrade All"; calls `under_way` (when given) once the upgrades show their progress, and `then`
// once every upgrade has ended.
void upgrade_all_then(MainWindow& window, std::function<void()> then, std::function<void()> under_way = {});
// Runs the scene named `scene` ("analysis", "upgrade"; anything else: none), then `then`.
void run_scene_then(MainWindow& window, const QString& scene, std::function<void()> then);
// The tour: a picture of each stage into `directory`, then the demo quits (with 1 when a picture
// could not be taken).
void run_tour(MainWindow& window, const QDir& directory);

}  // namespace ondrel::demo
