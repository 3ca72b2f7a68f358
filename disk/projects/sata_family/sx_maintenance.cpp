/*
 * Sends the SATA user session's maintenance commands: formats, bad-block marks and file deletes.
 * Nothing is read back, so a command the drive refuses shows up as an exception, which passes to
 * the caller except in the optional delete steps.
 */
#include "disk/projects/bad_block_address.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

namespace {
constexpr int ERASE_USER_AREA = 3;  // code 4: the low-level format of S5 and S6

// A delete step whose refusal does not stop the sequence.
void try_delete(DiskBase& base, int sub_command)
{
    try {
        base.ctrl_vendor(ATA_VU_DELETE_FILE, sub_command, 0);
    } catch (const std::exception&) {
        // Older firmware lacks this step.
    }
}
}  // namespace

void SxUser::low_level_format(bool keep)
{
    low_level_format(keep, false);
}

// The low-level format goes out when the generation's row selects it or final forces it; otherwise
// the user area is erased, and keep plays no part.
void SxUser::low_level_format(bool keep, bool final)
{
    if (generation().format == sx::FormatCommand::low_level_format || final) {
        base_->ctrl_vendor(ATA_VU_LOW_LEVEL_FORMAT, keep ? 1 : 0, 0);
    } else {
        base_->ctrl_vendor(ATA_VU_DELETE_FILE, ERASE_USER_AREA, 0);
    }
}

void SxUser::mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush)
{
    base_->ctrl_vendor(ATA_VU_MARK_BAD_BLOCK, 0, bad_block_lba(die, plane, block, flush));
}

void SxUser::delete_file(const std::string& name)
{
    // A name outside these three sends no command and raises nothing.
    if (name == "*") {
        base_->ctrl_vendor(ATA_VU_DELETE_FILE, 7, 0);
        // Runs only once the required step before it has succeeded.
        try_delete(*base_, 13);
    } else if (name == "firmwares") {
        base_->ctrl_vendor(ATA_VU_DELETE_FILE, 0, 0);
        base_->ctrl_vendor(ATA_VU_DELETE_FILE, 1, 0);
        try_delete(*base_, 9);
    } else if (name == "user") {
        base_->ctrl_vendor(ATA_VU_DELETE_FILE, 0, 0);
    }
}

}  // namespace ondrel
