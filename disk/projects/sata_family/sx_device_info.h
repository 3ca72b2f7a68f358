#pragma once
// The version texts of the drive's microcontroller, boot loader and firmware builds.

#include "disk/projects/sata_family/sx_records.h"

#include <cstdint>
#include <string>

namespace ondrel::sx {

// "0x14" from the low nibbles of major and minor; "N/A" when major's nibble is 0 or 15.
std::string mcu_version_text(std::uint8_t major, std::uint8_t minor);
// "1.02.0034"; "N/A" when major is 16 or more or minor 100 or more.
std::string bootloader_version_text(const sx::BOOTLOADER_VERSION& version);
// "debug", "release" or "unknown".
std::string version_type_text(std::uint8_t type);

}  // namespace ondrel::sx
