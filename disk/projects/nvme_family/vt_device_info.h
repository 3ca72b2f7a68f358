#pragma once
// The device-information record of the NVMe family's user firmware.

#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/value.h"

#include <string>

namespace ondrel::vt {

// The firmware version field: stored word-swapped when its byte 2 is a decimal digit,
// otherwise plain (undecodable bytes dropped); blanks and NULs stripped at both ends.
std::string firmware_version_text(const std::uint8_t (&field)[8]);

// "N/A" for a major version of 16 or more, otherwise major.minor(2 digits).build(4 digits).
std::string bootloader_text(std::uint32_t major, std::uint32_t minor, std::uint32_t build);

// "PCIe <supported speed>.0x<supported width>|PCIe <speed>.0x<width>".
std::string transfer_mode_text(const NVME_DEVICE_INFO& info);

// The record with its keys in the order the tool shows them.
Record device_info_record(const NVME_DEVICE_INFO& info);

}  // namespace ondrel::vt
