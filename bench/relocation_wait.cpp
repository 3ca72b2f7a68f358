// The relocation wait of drives that come back D seconds after their restart (D = 1, 4, 12 and
// 30 s), in real time: a SATA drive and an NVMe drive in a hot-plug slot for each D, all
// restarted at once on the emulated bay, each waited for by its worker on its own thread.
//   <D>s <family> events/D: the wait with the kernel's device events over D (limit 1.2).
//   <D>s <family> rounds/D: the same wait when the events are lost, so the fixed rounds of a
//   5-second pause, a port scan and a listing find the drive; reported beside it, limited only
//   by the rounds themselves (back at the latest one round after its return).
// Each case runs once: the two phases take about 30 and 36 seconds.

#include "ratio_check.h"

#include "disk/jobs/disk_com.h"
#include "emulator/drive_bay.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ondrel::Milliseconds;
using std::chrono::duration;
using std::chrono::steady_clock;

constexpr int BOOT_SECONDS[] = {1, 4, 12, 30};
constexpr double EVENTS_LIMIT = 1.2;
// What one round adds at most once the drive is back: its pause, a port scan and a listing.
constexpr double ROUND_SECONDS = 5.0 + 1.1 + 1.0;

struct Waiting {
    std::string family;
    int boot_seconds = 0;
    std::string serial;
    std::string node;
    std::optional<std::string> port;
    std::shared_ptr<ondrel::emulator::VirtualDrive> drive;
    double waited = 0;  // seconds
    bool found = false;
};

// A bay with a SATA drive and a hot-plug NVMe drive for every boot time.
std::vector<Waiting> build_bay(ondrel::emulator::DriveBay& bay)
{
    std::vector<Waiting> waiting;
    int index = 0;
    for (const int seconds : BOOT_SECONDS) {
        const std::string suffix = std::to_string(seconds);
        auto sata = std::make_shared<ondrel::emulator::VirtualSataDrive>("SATA-" + suffix, "SATA Model", "1.0");
        bay.add_sata(sata, std::string("sd") + static_cast<char>('a' + index));
        bay.set_boot_time(*sata, Milliseconds(seconds * 1000));
        waiting.push_back({"sata", seconds, sata->serial(), bay.node_of(*sata), std::nullopt, sata});

        auto nvme = std::make_shared<ondrel::emulator::VirtualNvmeDrive>("NVME-" + suffix, "NVMe Model", "1.0");
        const std::string bridge = "0000:00:1c." + std::to_string(index);
        const std::string address = "0000:0" + std::to_string(index + 1) + ":00.0";
        bay.add_bridge(bridge);
        bay.add_nvme(nvme, address, bridge);
        bay.set_hot_plug(address);
        bay.set_boot_time(*nvme, Milliseconds(seconds * 1000));
        waiting.push_back({"nvme", seconds, nvme->serial(), bay.node_of(*nvme), bay.port_of(*nvme), nvme});
        ++index;
    }
    return waiting;
}

// Restarts every drive at once and waits for each on its own thread, from its restart.
void restart_and_wait(std::vector<Waiting>& waiting)
{
    std::vector<std::unique_ptr<ondrel::DiskCom>> workers;
    for (const Waiting& each : waiting) {
        workers.push_back(std::make_unique<ondrel::DiskCom>(each.node, each.serial));
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        threads.emplace_back([&, index] {
            Waiting& each = waiting[index];
            const auto restarted = steady_clock::now();
            each.drive->restart();
            each.found = workers[index]->wait_for_drive(each.port);
            each.waited = duration<double>(steady_clock::now() - restarted).count();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

void report(const std::vector<Waiting>& waiting, const std::string& mode, benchmark::State& state)
{
    for (const Waiting& each : waiting) {
        const std::string name = std::to_string(each.boot_seconds) + "s " + each.family + " " + mode;
        const double ratio = each.found ? each.waited / each.boot_seconds : 1e9;
        state.counters[name + "/D"] = ratio;
        const double limit = mode == "events" ? EVENTS_LIMIT : (each.boot_seconds + ROUND_SECONDS) / each.boot_seconds;
        ondrel::bench::check_ratio("relocation wait " + name + "/D", ratio, limit);
    }
}

void run_phase(bool events, benchmark::State& state)
{
    auto bay = ondrel::emulator::DriveBay::create();
    bay->install();
    std::vector<Waiting> waiting = build_bay(*bay);
    bay->set_events_lost(!events);
    restart_and_wait(waiting);
    report(waiting, events ? "events" : "rounds", state);
    ondrel::emulator::DriveBay::create()->install();
}

void BM_RelocationWait(benchmark::State& state)
{
    for (auto _ : state) {
        run_phase(true, state);
        run_phase(false, state);
    }
}
BENCHMARK(BM_RelocationWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    // The workers are Qt objects; the process clock stays the real one.
    QCoreApplication application(argc, argv);
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
