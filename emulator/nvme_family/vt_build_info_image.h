#pragma once
// The build information an NVMe drive of the family answers, in the format its firmware uses.

#include "emulator/nvme_family/vt_drive_content.h"

namespace ondrel::emulator {

// What the running firmware knows about itself.
struct VtRunningFirmware {
    VtMode mode = VtMode::user;
    std::string firmware_version;  // of the user firmware
    std::string configuration;     // of the user firmware
    bool user_firmware_present = true;
};

// The 4096-byte answer.
Bytes vt_build_info_image(const VtDriveContent& content, const VtRunningFirmware& running);

// The labelled text (without its 16-byte prefix).
std::string vt_labelled_build_text(const VtDriveContent& content, const VtRunningFirmware& running);

}  // namespace ondrel::emulator
