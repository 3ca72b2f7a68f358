// The scan of a bay of 24 drives of the maker (and the system disk), each drive taking over its
// commands the time real drives take: it opens several drives at a time, so it should last
// little more than the sleeps the scan procedure itself prescribes.
//   scan 24 drives/prescribed sleeps: the best of a few scans (re-enumeration, listing, every
//   drive opened in user mode, else as a loader) over the sleeps the procedure makes once: 0.5 s
//   after the full PCI re-scan and 1 s before the listing (limit 1.2).

#include "best_time.h"
#include "ratio_check.h"

#include "demo/demo_bay.h"
#include "demo/demo_keys.h"
#include "utils/installed_keys.h"
#include "workflow/drive_scan.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int rounds = 3;
constexpr double prescribed_sleeps_seconds = 0.5 + 1.0;

struct Bench {
    Bench()
    {
        const ondrel::Keys keys = ondrel::emulator::demo_keys();
        ondrel::install_keys(keys);
        bay = ondrel::emulator::make_large_demo_bay(keys, ondrel::emulator::typical_service_times());
        bay->install();
    }
    std::shared_ptr<ondrel::emulator::DriveBay> bay;
};

void scan_the_bay()
{
    const ondrel::ScannedDrives drives = ondrel::scan_drives(ondrel::disk_user_factories(), [](const QString&) {});
    const std::size_t found = drives.system_disk.size() + drives.disks.size() + drives.bdisks.size();
    if (found != 1 + ondrel::emulator::large_bay_drives().size()) {
        throw std::runtime_error("the scan found " + std::to_string(found) + " drives");
    }
}

void BM_LargeBayScan(benchmark::State& state)
{
    static Bench bench;
    double best = 0;
    for (auto _ : state) {
        best = ondrel::bench::best_seconds(rounds, scan_the_bay);
    }
    const double ratio = best / prescribed_sleeps_seconds;
    state.counters["scan/sleeps"] = ratio;
    ondrel::bench::check_ratio("scan 24 drives/prescribed sleeps", ratio, 1.2);
}
BENCHMARK(BM_LargeBayScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
