// Streaming a journal log through the job must not hold the log in memory.
//   peak/log: the rise of the peak resident memory while a 256 MiB journal log streams from an
//   emulated drive through the "jfs" job to a receiver that keeps every piece in a journal spool
//   on the disk (as an analysis does), over the log size (limit 0.1). The drive's own copy of the
//   log is in place before the measurement starts.
//   translate peak/log: the rise of the peak resident memory while a 64 MiB raw journal log is
//   translated from its file into the translated file, over the log size (limit 1.5).

#include "process_memory.h"
#include "ratio_check.h"

#include "disk/analysis/journal_spool.h"
#include "disk/jobs/disk_com.h"
#include "disk/jobs/jfs_translation.h"
#include "disk/record/parse.h"
#include "demo/demo_keys.h"
#include "emulator/drive_bay.h"
#include "emulator/virtual_clock.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "utils/installed_keys.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t log_size = 256u << 20;
constexpr std::size_t translated_log_size = 64u << 20;

using bench::current_resident;
using bench::peak_resident;
using bench::reset_peak;

void BM_StreamJournalPeakMemory(benchmark::State& state)
{
    using namespace ondrel;
    install_keys(emulator::demo_keys());
    install_clock(std::make_shared<emulator::VirtualClock>());
    auto bay = emulator::DriveBay::create();
    auto drive =
        emulator::make_vt_drive(emulator::VtProject::p4, emulator::VtMode::user, "BENCH-P4", emulator::demo_keys());
    std::string log;
    log.reserve(log_size);
    for (std::size_t line = 0; log.size() < log_size; ++line) {
        log += "[0:" + std::to_string(line) + "h] journal entry of the bench run\n";
    }
    log.resize(log_size);
    drive->content.jfs_logs[2] = std::move(log);
    bay->add_bridge("0000:00:1c.4");
    bay->add_nvme(drive, "0000:03:00.0", "0000:00:1c.4");
    bay->install();

    const auto folder = std::filesystem::temp_directory_path() / ("ondrel-bench-jfs-" + std::to_string(::getpid()));
    double ratio = 0;
    for (auto _ : state) {
        JournalSpool received(folder);
        std::mutex mutex;
        DiskCom worker(bay->node_of(*drive), "BENCH-P4");
        QObject::connect(
            &worker, &DiskWorker::trigger, &worker,
            [&](int code, const QString& text) {
                if (code != 0) {
                    return;
                }
                const Record piece = parse_record(text.toStdString());
                std::lock_guard<std::mutex> lock(mutex);
                received.append(piece.at("log").as_text());
            },
            Qt::DirectConnection);
        reset_peak();
        const std::size_t before = current_resident();
        worker.send("jfs", {2, 0, 0, false, false});
        worker.wait();
        const std::size_t peak = peak_resident();
        ratio = static_cast<double>(peak - before) / static_cast<double>(log_size);
        if (received.size() < log_size) {
            state.SkipWithError("the journal did not arrive whole");
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["peak/log"] = ratio;
    ondrel::bench::check_ratio("jfs streaming peak memory/log size", ratio, 0.1);
}
BENCHMARK(BM_StreamJournalPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TranslateJournalPeakMemory(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "ondrel-bench-translate";
    std::filesystem::create_directories(folder);
    const auto raw = folder / "raw.txt";
    const auto translated = folder / "translated.txt";
    {
        std::ofstream file(raw, std::ios::binary);
        std::string line;
        for (std::size_t written = 0, number = 0; written < translated_log_size; written += line.size(), ++number) {
            line = "[0:" + std::to_string(number) + "Ah] journal entry of the bench run\n";
            file << line;
        }
    }
    const double raw_size = static_cast<double>(std::filesystem::file_size(raw));
    double ratio = 0;
    for (auto _ : state) {
        std::filesystem::remove(translated);
        reset_peak();
        const std::size_t before = current_resident();
        ondrel::file_stitching(raw, translated, [](int) {});
        const std::size_t peak = peak_resident();
        ratio = static_cast<double>(peak - before) / raw_size;
    }
    std::filesystem::remove_all(folder);
    state.counters["translate peak/log"] = ratio;
    ondrel::bench::check_ratio("journal translation peak memory/log size", ratio, 1.5);
}
BENCHMARK(BM_TranslateJournalPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
