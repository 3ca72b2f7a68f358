// The main window while eight drives upgrade and then analyse in parallel: the product's window,
// panels and workers on the demo's bench of eight drives (four NVMe generations, a P4 and an S6
// in their loaders, S4 and S5) with the demo packages, on a clock whose sleeps take no time.
// A run is what a technician does: "Upgrade All", a new scan, "Analyze All".
//   largest gap: the longest time between two ticks of a 10 ms timer on the GUI thread during
//   the run with all eight drives (limit 50 ms).
//   all drives/slowest drive: the wall time of the run with all eight drives over the slowest
//   run of one drive alone (the same bay, every other drive's panels unchecked; limit 1.5).
// Each run is timed at its best of a few rounds, as the machine is shared. The counters show where
// the time of the best run with all drives and of the slowest single run went, phase by phase
// (upgrades, scan, analysis tab, analyses): wall time, the GUI thread's CPU time and its time
// waiting for a CPU, the CPU time of all threads, largest gap.

#include "ratio_check.h"

#include "app/analysis.h"
#include "app/main_window.h"
#include "app/ui/image_resources.h"
#include "demo/demo_bay.h"
#include "demo/demo_keys.h"
#include "demo/demo_packages.h"
#include "emulator/virtual_clock.h"
#include "utils/installed_keys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using ondrel::emulator::DemoDrive;

constexpr int TICK_MS = 10;
constexpr int POLL_MS = 2;
constexpr int RUN_LIMIT_MS = 600000;
constexpr double GAP_LIMIT_MS = 50;
constexpr double WALL_RATIO_LIMIT = 1.5;
constexpr int ROUNDS = 5;
// Polls in a row without a job, a scan or a running worker: every status has reached its panel.
constexpr int QUIET_POLLS = 5;

// The bench drives of the demo that the tool handles (the foreign drive is left out).
std::vector<DemoDrive> maker_drives()
{
    std::vector<DemoDrive> drives;
    for (const DemoDrive& drive : ondrel::emulator::demo_bench_drives()) {
        if (drive.mode != ondrel::emulator::DemoMode::foreign)
            drives.push_back(drive);
    }
    return drives;
}

// A bay holding the given drives, NVMe drives each on its own root port.
std::shared_ptr<ondrel::emulator::DriveBay> bay_of(const std::vector<DemoDrive>& drives, const ondrel::Keys& keys)
{
    auto bay = ondrel::emulator::DriveBay::create();
    int port = 0;
    char disk = 'a';
    for (const DemoDrive& drive : drives) {
        if (drive.family == ondrel::emulator::Family::sata) {
            bay->add_sata(ondrel::emulator::make_demo_sata_drive(drive, keys), std::string("sd") + disk++);
            continue;
        }
        const std::string bridge = "0000:00:1c." + std::to_string(port);
        bay->add_bridge(bridge);
        bay->add_nvme(ondrel::emulator::make_demo_nvme_drive(drive, keys),
                      "0000:0" + std::to_string(port + 1) + ":00.0", bridge);
        ++port;
    }
    return bay;
}

// Runs the event loop until `done`, checking every few milliseconds.
void run_until(const std::function<bool()>& done, const char* what)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(POLL_MS);
    QTimer limit;
    limit.setSingleShot(true);
    bool late = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        late = true;
        loop.quit();
    });
    limit.start(RUN_LIMIT_MS);
    loop.exec();
    if (late)
        throw std::runtime_error(std::string(what) + " did not end in time");
}

bool any_worker_running(const ondrel::ScannedDrives& scanned)
{
    for (const auto& map : {scanned.system_disk, scanned.disks}) {
        for (const auto& entry : map) {
            if (entry.second->isRunning())
                return true;
        }
    }
    for (const auto& entry : scanned.bdisks) {
        if (entry.second->isRunning())
            return true;
    }
    return false;
}

// Runs the event loop until the window has been idle for a few polls in a row.
void settle(const ondrel::MainWindow& window, const char* what)
{
    int quiet = 0;
    run_until(
        [&] {
            const bool busy = window.busy() || any_worker_running(window.drives());
            quiet = busy ? 0 : quiet + 1;
            return quiet >= QUIET_POLLS;
        },
        what);
}

// Leaves only the panels of `serial` checked (all of them when it is empty).
void check_only(const std::vector<ondrel::JobPanel*>& panels, const std::string& serial)
{
    for (ondrel::JobPanel* panel : panels) {
        auto* box = panel->findChild<QGroupBox*>();
        box->setChecked(serial.empty() || box->title().toStdString() == serial);
    }
}

// The largest time between two ticks of a timer on the GUI thread while it runs.
class TickGaps {
public:
    TickGaps()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e6;
            largest_ms_ = std::max(largest_ms_, gap);
            phase_ms_ = std::max(phase_ms_, gap);
            since_.restart();
        });
        timer_.setTimerType(Qt::PreciseTimer);
        since_.start();
        timer_.start(TICK_MS);
    }
    double largest_ms() const { return largest_ms_; }
    // The largest gap since the previous call (the phase of the run that just ended).
    double take_phase_ms() { return std::exchange(phase_ms_, 0.0); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double largest_ms_ = 0;
    double phase_ms_ = 0;
};

// The CPU time a clock of clock_gettime has counted (the calling thread's, or the whole process's).
double clock_ms(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// How long the calling thread has waited on a run queue, ready but without a CPU (the second
// figure of the kernel's schedstat); 0 where the kernel does not keep it.
double run_queue_wait_ms()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    double running_ns = 0;
    double waiting_ns = 0;
    return stat >> running_ns >> waiting_ns ? waiting_ns / 1e6 : 0.0;
}

// What one phase of a run took.
struct PhaseTimes {
    double wall_ms = 0;
    double gui_cpu_ms = 0;   // the GUI thread's CPU time
    double cpu_ms = 0;       // the CPU time of all threads (the drives' and the bay's included)
    double gui_wait_ms = 0;  // the GUI thread's time ready to run but without a CPU
    double gap_ms = 0;       // the largest gap between two ticks
};

// The phases of a run: the upgrades, the scan after them, the analysis tab, the analyses.
constexpr std::array<const char*, 4> PHASE_NAMES{"upgrade", "scan", "tab", "analysis"};

struct RunTimes {
    double wall_ms = 0;
    double largest_gap_ms = 0;
    std::array<PhaseTimes, PHASE_NAMES.size()> phases{};
};

// Times the phases of a run one after the other.
class PhaseClock {
public:
    PhaseClock(TickGaps& gaps) : gaps_(gaps) { start(); }
    PhaseTimes lap()
    {
        PhaseTimes phase;
        phase.wall_ms = static_cast<double>(wall_.nsecsElapsed()) / 1e6;
        phase.gui_cpu_ms = clock_ms(CLOCK_THREAD_CPUTIME_ID) - gui_cpu_start_ms_;
        phase.cpu_ms = clock_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start_ms_;
        phase.gui_wait_ms = run_queue_wait_ms() - wait_start_ms_;
        phase.gap_ms = gaps_.take_phase_ms();
        start();
        return phase;
    }

private:
    void start()
    {
        wall_.start();
        gui_cpu_start_ms_ = clock_ms(CLOCK_THREAD_CPUTIME_ID);
        cpu_start_ms_ = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
        wait_start_ms_ = run_queue_wait_ms();
    }

    TickGaps& gaps_;
    QElapsedTimer wall_;
    double gui_cpu_start_ms_ = 0;
    double cpu_start_ms_ = 0;
    double wait_start_ms_ = 0;
};

// One technician's run on a bay of these drives in a fresh working directory, with the panels of
// `only` checked (every drive's when empty).
RunTimes technician_run(const std::vector<DemoDrive>& drives, const std::string& only)
{
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const ondrel::Keys keys = ondrel::emulator::demo_keys();
    bay_of(drives, keys)->install();
    ondrel::install_keys(keys);
    ondrel::install_clock(std::make_shared<ondrel::emulator::VirtualClock>());
    ondrel::emulator::write_missing_demo_packages("fwb", *keys.fwb_key);

    RunTimes times;
    {
        ondrel::MainWindowSetup setup;
        setup.confirm = [](QWidget&, const QString&) { return true; };
        setup.confirm_upgrades = [](QWidget&, const std::vector<ondrel::PanelOffer>&) { return true; };
        ondrel::MainWindow window(std::move(setup));
        window.show();
        settle(window, "the first scan");
        window.findChild<QPushButton*>(QStringLiteral("pushButtonCheckFiles"))->click();
        settle(window, "the package check");
        check_only(window.upgrade_panels(), only);

        TickGaps gaps;
        QElapsedTimer wall;
        wall.start();
        PhaseClock phase(gaps);
        window.findChild<QPushButton*>(QStringLiteral("pushButtonUpgradeAll"))->click();
        settle(window, "the upgrades");
        times.phases[0] = phase.lap();
        window.findChild<QToolButton*>(QStringLiteral("actionScan_Drives"))->click();
        settle(window, "the scan after the upgrades");
        times.phases[1] = phase.lap();
        window.findChild<QTabWidget*>(QStringLiteral("tabMain"))->setCurrentIndex(window.analysis_tab_index());
        settle(window, "the analysis tab");
        times.phases[2] = phase.lap();
        check_only(window.analysis_panels(), only);
        window.findChild<QPushButton*>(QStringLiteral("pushButtonAnalysisAll"))->click();
        settle(window, "the analyses");
        times.phases[3] = phase.lap();
        times.wall_ms = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        times.largest_gap_ms = gaps.largest_ms();
        for (ondrel::JobPanel* panel : window.analysis_panels()) {
            const auto* analysis = qobject_cast<ondrel::Analysis*>(panel);
            const std::string serial = panel->findChild<QGroupBox*>()->title().toStdString();
            if ((only.empty() || serial == only) && analysis->archive_file().empty()) {
                throw std::runtime_error("no archive of " + serial);
            }
        }
    }
    QDir::setCurrent(previous);
    return times;
}

// The best of a few rounds of one run.
RunTimes best_run(const std::vector<DemoDrive>& drives, const std::string& only)
{
    RunTimes best{1e30, 0};
    for (int round = 0; round < ROUNDS; ++round) {
        const RunTimes times = technician_run(drives, only);
        if (times.wall_ms < best.wall_ms)
            best = times;
    }
    return best;
}

// Where a run's time went, phase by phase.
void report_phases(benchmark::State& state, const std::string& prefix, const RunTimes& times)
{
    for (std::size_t index = 0; index < PHASE_NAMES.size(); ++index) {
        const std::string name = prefix + PHASE_NAMES[index];
        state.counters[name + "_ms"] = times.phases[index].wall_ms;
        state.counters[name + "_gui_cpu_ms"] = times.phases[index].gui_cpu_ms;
        state.counters[name + "_cpu_ms"] = times.phases[index].cpu_ms;
        state.counters[name + "_gui_wait_ms"] = times.phases[index].gui_wait_ms;
        state.counters[name + "_gap_ms"] = times.phases[index].gap_ms;
    }
}

void BM_EightDrivesUpgradeThenAnalyse(benchmark::State& state)
{
    const std::vector<DemoDrive> drives = maker_drives();
    RunTimes all;
    RunTimes slowest;
    double largest_gap = 0;
    for (auto _ : state) {
        for (const DemoDrive& drive : drives) {
            const RunTimes single = best_run(drives, drive.serial);
            state.counters["single_" + drive.serial + "_ms"] = single.wall_ms;
            if (single.wall_ms > slowest.wall_ms)
                slowest = single;
        }
        // The gap is a limit, not a best: every round's largest gap counts.
        for (int round = 0; round < ROUNDS; ++round) {
            const RunTimes times = technician_run(drives, "");
            largest_gap = std::max(largest_gap, times.largest_gap_ms);
            for (std::size_t index = 0; index < PHASE_NAMES.size(); ++index) {
                state.counters["round" + std::to_string(round) + "_" + PHASE_NAMES[index] + "_gap_ms"] =
                    times.phases[index].gap_ms;
            }
            if (round == 0 || times.wall_ms < all.wall_ms)
                all = times;
        }
    }
    state.counters["all_ms"] = all.wall_ms;
    report_phases(state, "all_", all);
    state.counters["slowest_single_ms"] = slowest.wall_ms;
    report_phases(state, "slowest_single_", slowest);
    state.counters["largest_gap_ms"] = largest_gap;
    ondrel::bench::check_ratio("event loop largest gap (ms)", largest_gap, GAP_LIMIT_MS);
    ondrel::bench::check_ratio("all drives/slowest drive wall time", all.wall_ms / slowest.wall_ms, WALL_RATIO_LIMIT);
}
BENCHMARK(BM_EightDrivesUpgradeThenAnalyse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ondrel::register_ui_resources();
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
