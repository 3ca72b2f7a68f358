#pragma once
// What the download benchmarks send and to what: one plain emulated NVMe drive (/dev/nvme0 behind
// a root port, in a bay not yet installed) and an image of a fixed pattern.

#include "emulator/drive_bay.h"
#include "utils/crypto_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ondrel::bench {

struct DownloadDrive {
    std::shared_ptr<emulator::DriveBay> bay;
    std::shared_ptr<emulator::VirtualNvmeDrive> drive;
};

inline DownloadDrive one_nvme_drive()
{
    DownloadDrive made{emulator::DriveBay::create(),
                       std::make_shared<emulator::VirtualNvmeDrive>("BENCH", "Model", "1.0")};
    made.bay->add_bridge("0000:00:1c.4");
    made.bay->add_nvme(made.drive, "0000:03:00.0", "0000:00:1c.4");
    return made;
}

inline Bytes patterned_image(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 13);
    }
    return image;
}

}  // namespace ondrel::bench
