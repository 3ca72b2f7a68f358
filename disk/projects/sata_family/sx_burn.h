#pragma once
// The SATA family's firmware burn: the image in pieces of at most 64 KiB, each piece's lba
// holding its sector offset and, on the piece that ends the image, the last-piece flag.

#include "disk/disk_base.h"

#include <cstdint>
#include <string>

namespace ondrel::sx {

constexpr std::size_t BURN_PIECE = 65536;
constexpr std::uint64_t BURN_OFFSET_MASK = 0x3FFFFFF;
constexpr int BURN_LAST_PIECE_BIT = 26;

// 1 "loader", 7 "userb", 4 "opal", 5 for anything else (the user image).
int burn_sub_command(const std::string& kind);
constexpr std::uint64_t burn_piece_lba(bool last, std::uint64_t sectors_written)
{
    return static_cast<std::uint64_t>(last ? 1 : 0) << BURN_LAST_PIECE_BIT | (sectors_written & BURN_OFFSET_MASK);
}
// Writes the image, zero-padded to whole sectors. A loader image the drive's encrypter refuses
// raises report_encrypter_error.
void burn_firmware_image(DiskBase& base, const Bytes& image, const std::string& kind);

}  // namespace ondrel::sx
