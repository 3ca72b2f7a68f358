/*
 * Opens a session on a drive in user mode: unlock, identify, then the internal firmware version,
 * which decides the project. The lock action is handed to release_ at construction.
 */
#include "disk/projects/sata_family/sx_user.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_project.h"
#include "disk/projects/unlock_handshake.h"

namespace ondrel {

namespace {
constexpr std::size_t VERSION_PAGE = 512;
}

SxUser::SxUser(std::unique_ptr<DiskBase> base)
    : DiskSession(std::move(base)), release_([this] { sata_lock_vendor(*base_); })
{
    // Comes before the vendor read of the firmware version below.
    unlock_vendor();
    idfy_ = read_identify();
    serial_number_ = idfy_.at("serial number").as_text();
    const std::string firmware_version = read_firmware_version();
    // Sets the record's entry to the same internal version that project_of() judges.
    idfy_.set("firmware version", firmware_version);
    project_ = sx::project_of(firmware_version);
}

void SxUser::unlock_vendor()
{
    release_.unlock([this] { sata_unlock_vendor(*base_); });
}

void SxUser::lock_vendor()
{
    sata_lock_vendor(*base_);
}

ATA_SMART_ATTRI_DATA_STRUCT SxUser::read_smart()
{
    AtaBase* ata = base_->ata();
    // Only an ATA base offers this read.
    if (ata == nullptr) {
        throw not_supported_error();
    }
    return ata->read_smart();
}

void SxUser::download_microcode(const Bytes& image)
{
    base_->download_microcode(image);
}

std::string SxUser::read_firmware_version()
{
    Bytes page(VERSION_PAGE, 0);
    base_->read_vendor(ATA_VU_INTERNEL_VERSION, 3, 0, page);
    return base_->disk().swap_word(page);
}

void SxUser::reboot()
{
    // Cleared before the command, so it stays cleared even if the reboot fails.
    release_.clear();
    base_->ctrl_vendor(ATA_VU_REBOOT, 0, 0);
}

}  // namespace ondrel
