#pragma once
// The firmware images virtual drives understand: a small header naming the firmware version
// and configuration the image installs and the image's length, followed by filler. Real images are opaque to the tool;
// the bay only needs to know what a drive runs after it restarts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::emulator {

struct FirmwareImageInfo {
    std::string firmware_version;
    std::string configuration;
};

// An image of `size` bytes (at least the header) installing the given version and configuration.
std::vector<std::uint8_t> make_firmware_image(const FirmwareImageInfo& info, std::size_t size = 4096);
// What an image installs, or nothing when it is no image of ours.
std::optional<FirmwareImageInfo> parse_firmware_image(const std::vector<std::uint8_t>& image);
// Whether `received` holds a whole image of ours (the length its header names, or more).
bool is_complete_firmware_image(const std::vector<std::uint8_t>& received);

}  // namespace ondrel::emulator
