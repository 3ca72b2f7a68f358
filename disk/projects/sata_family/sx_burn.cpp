#include "disk/projects/sata_family/sx_burn.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

#include <algorithm>

namespace ondrel {

namespace sx {

namespace {
constexpr std::size_t SECTOR = 512;
}

int burn_sub_command(const std::string& kind)
{
    if (kind == "loader") {
        return 1;
    }
    if (kind == "userb") {
        return 7;
    }
    if (kind == "opal") {
        return 4;
    }
    return 5;
}

void burn_firmware_image(DiskBase& base, const Bytes& image, const std::string& kind)
{
    const int sub_command = burn_sub_command(kind);
    Bytes padded(base.disk().aligned(image.size()), 0);
    std::copy(image.begin(), image.end(), padded.begin());
    for (std::size_t written = 0; written < padded.size();) {
        const std::size_t remaining = padded.size() - written;
        const std::size_t piece = std::min(BURN_PIECE, remaining);
        const std::uint64_t lba = burn_piece_lba(piece == remaining, written / SECTOR);
        base.write_vendor(ATA_VU_BURN_FIRMWARE, sub_command, lba, Buffer(padded.data() + written, piece));
        written += piece;
    }
}

}  // namespace sx

void SxUser::burn_firmware(const Bytes& image, const std::string& kind)
{
    sx::burn_firmware_image(*base_, image, kind);
}

}  // namespace ondrel
