// Pushing a firmware image through the facade must cost what the wire asks for and no more.
//   facade/direct: DiskBase::download_microcode of a 64 MiB image to an emulated NVMe drive,
//   over a loop that copies each 4 KiB chunk into a buffer and issues the same admin record
//   straight to the emulated back-end (limit 1.2). Each ratio is the median of a few runs.

#include "download_drive.h"
#include "ratio_check.h"

#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "disk/platform/device.h"
#include "emulator/drive_bay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Times the same 64 MiB download twice, once with hand-built admin commands and once through
// DiskBase, and reports the middle one of five ratios. Both paths take the bay, the drive and the
// image from bench(), and both open /dev/nvme0 only after that call has installed the bay. Opening
// the device and clearing the drive's captured data stay outside the timed spans, so the ratio
// compares the transfers alone.
constexpr std::size_t image_size = 64u << 20;
constexpr std::size_t chunk_size = 4096;
constexpr int repetitions = 5;

struct Bench {
    Bench()
    {
        auto made = ondrel::bench::one_nvme_drive();
        bay = made.bay;
        drive = made.drive;
        bay->install();
        image = ondrel::bench::patterned_image(image_size);
    }
    std::shared_ptr<ondrel::emulator::DriveBay> bay;
    std::shared_ptr<ondrel::emulator::VirtualNvmeDrive> drive;
    ondrel::Bytes image;
};

Bench& bench()
{
    // Built on the first call, which direct() makes before it starts its clock, so filling the
    // image is not timed.
    static Bench instance;
    return instance;
}

double through_facade()
{
    const auto& image = bench().image;
    ondrel::DiskBase base("/dev/nvme0");
    const auto start = Clock::now();
    base.download_microcode(image, "1.0");
    const double seconds = Seconds(Clock::now() - start).count();
    bench().drive->clear_captured();
    return seconds;
}

void issue(int handle, std::uint8_t opcode, std::uint32_t cdw10, std::uint32_t cdw11, void* data, std::uint32_t length)
{
    ondrel::NVME_PASS_THROUGH_CMD command{};
    command.opcode = opcode;
    command.addr = reinterpret_cast<std::uintptr_t>(data);
    command.data_len = length;
    command.cdw10 = cdw10;
    command.cdw11 = cdw11;
    ondrel::device::ioctl(handle, NVME_IOCTL_ADMIN_CMD, &command);
}

double direct()
{
    const auto& image = bench().image;
    const int handle = ondrel::device::open_device("/dev/nvme0");
    const auto start = Clock::now();
    std::array<std::uint8_t, chunk_size> chunk{};
    std::uint32_t offset = 0;
    // Each pass copies a full chunk, so the image size must stay a multiple of chunk_size: 64 MiB
    // is exactly 16,384 chunks.
    for (std::size_t sent = 0; sent < image.size(); sent += chunk_size) {
        std::memcpy(chunk.data(), image.data() + sent, chunk_size);
        // NVMe takes the length as a zero-based count of dwords, 4096 / 4 - 1 = 1023, and the
        // offset in dwords too, so the second chunk goes to offset 1024.
        issue(handle, 0x11, 1023, offset, chunk.data(), chunk_size);
        offset += chunk_size / 4;
    }
    std::array<std::uint8_t, chunk_size> header{};
    // A zero-filled chunk follows the image at dword offset 16,777,216; then opcode 0x10, the
    // firmware commit, goes out without data.
    issue(handle, 0x11, 1023, offset, header.data(), chunk_size);
    issue(handle, 0x10, 8, 0, nullptr, 0);
    const double seconds = Seconds(Clock::now() - start).count();
    ondrel::device::close_device(handle);
    bench().drive->clear_captured();
    return seconds;
}

void BM_FacadeOverDirectDownload(benchmark::State& state)
{
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            // The two runs of a pair follow each other directly, so a slow spell of the machine
            // tends to affect both sides of one ratio.
            const double baseline = direct();
            const double measured = through_facade();
            ratios.push_back(measured / baseline);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["facade/direct"] = median;
    ondrel::bench::check_ratio("nvme download facade/direct", median, 1.2);
}
BENCHMARK(BM_FacadeOverDirectDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
