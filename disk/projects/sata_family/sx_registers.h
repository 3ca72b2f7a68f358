#pragma once
// Small results that SATA vendor control commands return in the ATA registers.

#include "disk/standard/ata_taskfile.h"

#include <cstdint>

namespace ondrel::sx {

// A drive memory address: LBA bits 31:0.
inline std::uint32_t register_address(const ATA_TASKFILE& registers)
{
    return static_cast<std::uint32_t>(registers.prelbal) << 24 | static_cast<std::uint32_t>(registers.lbah) << 16 |
           static_cast<std::uint32_t>(registers.lbam) << 8 | registers.lbal;
}

// A byte count: LBA bits 47:32.
inline std::uint32_t register_size(const ATA_TASKFILE& registers)
{
    return static_cast<std::uint32_t>(registers.prelbah) << 8 | registers.prelbam;
}

// A 16-bit value: LBA bits 31:24 over bits 23:16.
inline std::uint32_t register_value(const ATA_TASKFILE& registers)
{
    return static_cast<std::uint32_t>(registers.prelbal) << 8 | registers.lbah;
}

}  // namespace ondrel::sx
