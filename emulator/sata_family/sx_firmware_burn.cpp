// The burn of firmware pieces and what a restart makes of them.

#include "disk/projects/sata_family/sx_burn.h"
#include "emulator/firmware_image.h"
#include "emulator/sata_family/sx_firmware.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
constexpr std::size_t SECTOR = 512;
constexpr int LOADER_IMAGE = 1;

bool is_burn_kind(int sub)
{
    return sub == 1 || sub == 4 || sub == 5 || sub == 7;
}

// Only these count as user firmware at a restart: power_up installs 5 and 7 and drops a staged 1
// or 4 unapplied.
bool is_user_image(int sub)
{
    return sub == 5 || sub == 7;
}
}  // namespace

AtaReply SxDrive::burn(const SataVendorCall& call)
{
    if (!call.data_out || !is_burn_kind(call.sub)) {
        return AtaReply::aborted();
    }
    // Logged ahead of the refusals below, so the history also shows pieces the drive turned down.
    history.burn_pieces.push_back({call.sub, call.lba, call.length});
    if (call.sub == LOADER_IMAGE && content.encrypter_refusal) {
        AtaReply refused = AtaReply::aborted();
        refused.lba = *content.encrypter_refusal;
        return refused;
    }
    const bool last = ((call.lba >> sx::BURN_LAST_PIECE_BIT) & 1) != 0;
    // The masked LBA bits give the piece's place in sectors: 8 means byte 4096, so exactly 4096
    // bytes must be held already, and a first piece must sit at 0.
    const std::size_t offset = static_cast<std::size_t>(call.lba & sx::BURN_OFFSET_MASK) * SECTOR;
    Bytes& image = burning_[call.sub];
    if (offset != image.size()) {
        burning_.erase(call.sub);
        return AtaReply::aborted();  // a piece out of order spoils the image
    }
    image.insert(image.end(), call.data, call.data + call.length);
    if (last) {
        // The history takes its copy before the move empties the image; image refers into
        // burning_, so the erase must come last.
        history.burned_images[call.sub] = image;
        staged_[call.sub] = std::move(image);
        burning_.erase(call.sub);
    }
    return {};
}

void SxDrive::power_up()
{
    MakerSataDrive::power_up();
    bool user_image = false;
    for (const auto& [sub, image] : staged_) {
        if (is_user_image(sub)) {
            // apply_image stands first so that || cannot skip it: with both 5 and 7 staged, each
            // is installed, and 7, later in the map's order, wins where both name a value.
            user_image = apply_image(image) || user_image;
        }
    }
    staged_.clear();
    if (!microcode_.empty()) {
        apply_image(microcode_);
        microcode_.clear();
    }
    if (user_image) {
        user_firmware_deleted_ = false;
    }
    // A preset mode holds for one restart and outranks the rules below; the deletion flag is left
    // as it is.
    if (mode_after_restart) {
        enter(*mode_after_restart);
        mode_after_restart.reset();
    } else if (user_firmware_deleted_) {
        enter(SxMode::loader);
    } else if (mode_ == SxMode::loader && user_image) {
        enter(SxMode::user);
    }
}

std::optional<FirmwareState> SxDrive::firmware_state() const
{
    const char* config = content.configuration.config_id;
    // An identifier that fills the field has no terminating zero, so the search stops at the
    // field's end.
    const std::string configuration(config, std::find(config, config + sizeof content.configuration.config_id, '\0'));
    return FirmwareState{mode_ == SxMode::loader, content.internal_version, configuration, firmware_};
}

void SxDrive::restore_firmware_state(const FirmwareState& state)
{
    content.internal_version = state.firmware_version;
    std::memset(content.configuration.config_id, 0, sizeof content.configuration.config_id);
    std::memcpy(content.configuration.config_id, state.configuration.data(),
                std::min(sizeof content.configuration.config_id, state.configuration.size()));
    firmware_ = state.product_version;
    // A flag left over from an earlier deletion would send restored user firmware into its loader
    // at the next restart.
    user_firmware_deleted_ = state.loader;
    enter(state.loader ? SxMode::loader : SxMode::user);
}

bool SxDrive::apply_image(const Bytes& image)
{
    const auto info = parse_firmware_image(image);
    if (!info) {
        return false;
    }
    // An image that names no version or configuration leaves the old value in place and still
    // counts as installed.
    if (!info->firmware_version.empty()) {
        content.internal_version = info->firmware_version;
    }
    if (!info->configuration.empty()) {
        std::memset(content.configuration.config_id, 0, sizeof content.configuration.config_id);
        std::memcpy(content.configuration.config_id, info->configuration.data(),
                    std::min(sizeof content.configuration.config_id, info->configuration.size()));
    }
    return true;
}

}  // namespace ondrel::emulator
