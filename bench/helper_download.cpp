// A firmware download through ondrel-helper must cost little more than one made as root:
//   helper/direct: DiskBase::download_microcode of a 64 MiB image to an emulated NVMe drive
//   through the helper's client (the helper, started here on a private bus, serves the drive)
//   over the same download to the same kind of drive in this process (limit 1.5). Each is timed
//   at its best of several runs, taken in turns, as the machine is shared.

#include "download_drive.h"
#include "ratio_check.h"

#include "disk/disk_base.h"
#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "emulator/drive_bay.h"
#include "helper/client/helper_bus.h"
#include "helper/client/helper_device_backend.h"
#include "helper/client/helper_system_view.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t image_size = 64u << 20;
constexpr int repetitions = 9;

QString next_line(QProcess& program)
{
    while (!program.canReadLine()) {
        if (!program.waitForReadyRead(120000)) {
            throw std::runtime_error("no answer from " + program.program().toStdString());
        }
    }
    return QString::fromUtf8(program.readLine()).trimmed();
}

QString beside_program(const QString& name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

struct Bench {
    Bench()
    {
        daemon.start("dbus-daemon", {"--config-file=" + beside_program("helper_bench_bus.conf"), "--nofork",
                                     "--print-address=1", "--address=unix:path=" + folder.filePath("bus")});
        const QString address = next_line(daemon);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(beside_program("ondrel-bench-helper"), {"--address", address, "--bay", "one-nvme"});
        if (next_line(helper) != "ready") {
            throw std::runtime_error("the helper did not start");
        }
        const auto bus = ondrel::helper::HelperBus::at_address(address);
        through_helper = std::make_shared<ondrel::helper::HelperDeviceBackend>(bus);
        helper_view = std::make_shared<ondrel::helper::HelperSystemView>(bus);

        auto made = ondrel::bench::one_nvme_drive();
        bay = made.bay;
        drive = made.drive;
        image = ondrel::bench::patterned_image(image_size);
    }
    ~Bench()
    {
        helper.kill();
        helper.waitForFinished();
        daemon.kill();
        daemon.waitForFinished();
    }
    QTemporaryDir folder;
    QProcess daemon;
    QProcess helper;
    std::shared_ptr<ondrel::DeviceBackend> through_helper;
    std::shared_ptr<ondrel::SystemView> helper_view;
    std::shared_ptr<ondrel::emulator::DriveBay> bay;
    std::shared_ptr<ondrel::emulator::VirtualNvmeDrive> drive;
    ondrel::Bytes image;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

double download()
{
    ondrel::DiskBase base("/dev/nvme0");
    const auto start = Clock::now();
    base.download_microcode(bench().image, "1.0");
    return Seconds(Clock::now() - start).count();
}

// Each drive forgets the commands it captured after a download (the helper's does so itself).
double direct()
{
    bench().bay->install();
    const double seconds = download();
    bench().drive->clear_captured();
    return seconds;
}

double helped()
{
    ondrel::install_device_backend(bench().through_helper);
    ondrel::install_system_view(bench().helper_view);
    return download();
}

void BM_HelperOverDirectDownload(benchmark::State& state)
{
    double best_direct = 1e9;
    double best_helped = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            best_direct = std::min(best_direct, direct());
            best_helped = std::min(best_helped, helped());
        }
    }
    state.counters["direct_ms"] = best_direct * 1000;
    state.counters["helper_ms"] = best_helped * 1000;
    ondrel::bench::check_ratio("nvme download helper/direct", best_helped / best_direct, 1.5);
}
BENCHMARK(BM_HelperOverDirectDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
