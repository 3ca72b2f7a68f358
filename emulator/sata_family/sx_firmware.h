#pragma once
// Firmware models of the maker's SATA family: generations S4, S5 and S6 running their user
// firmware (vendor commands behind the unlock) or their loader (no unlock, a loader model name,
// the loader's small command set). Register results travel in the ATA status return.
//
//     auto drive = make_sx_drive(SxProject::s5, SxMode::user, "SX5-0001", demo_keys());
//     bay->add_sata(drive, "sda");            // /dev/sdX and /dev/sgN
//     drive->content.health = 1;              // what the firmware reports
//     drive->history.burn_pieces;             // what it was asked to do

#include "disk/projects/sata_family/sx_generations.h"
#include "emulator/sata_family/maker_sata_drive.h"
#include "emulator/sata_family/sx_drive_content.h"

#include <memory>
#include <optional>
#include <string>

namespace ondrel::emulator {

class SxDrive : public MakerSataDrive {
public:
    SxDrive(SxProject project, SxMode mode, std::string serial, const Keys& secrets);

    SxProject project() const { return project_; }
    SxMode mode() const { return mode_; }
    // The generation's row, shared with the tool: where its ECC counts are and how it formats.
    const sx::SxGeneration& generation() const
    {
        return sx::sx_generation(sx_project_code(project_), "emulated drive");
    }

    SxDriveContent content;
    SxDriveHistory history;
    // The mode the drive comes up in after its next restart. Unset: a drive whose user firmware
    // was deleted starts its loader, a loader that received a complete user image starts that
    // image; otherwise the mode stays.
    std::optional<SxMode> mode_after_restart;

    // A restart: the unlock is gone, burned or downloaded images take effect.
    void power_up() override;

    std::optional<FirmwareState> firmware_state() const override;
    void restore_firmware_state(const FirmwareState& state) override;

protected:
    // A loader knows no unlock handshake and refuses its commands.
    AtaReply vendor(const AtaCommand& command, std::uint8_t* data, std::size_t length) override;

private:
    AtaReply answer(const SataVendorCall& call);
    AtaReply answer_user(const SataVendorCall& call);
    AtaReply answer_loader(const SataVendorCall& call);
    AtaReply internal_version(const SataVendorCall& call);
    AtaReply burn(const SataVendorCall& call);
    AtaReply reboot();
    AtaReply delete_file(const SataVendorCall& call);
    AtaReply low_level_format(const SataVendorCall& call);
    AtaReply set_identity(const SataVendorCall& call);
    AtaReply ecc_text(const SataVendorCall& call);
    AtaReply panic_log(const SataVendorCall& call);
    AtaReply read_memory(const SataVendorCall& call);
    AtaReply mark_bad_block(const SataVendorCall& call);
    AtaReply pec_value(const SataVendorCall& call);
    // Installs an image of the bay's format; false for anything else.
    bool apply_image(const Bytes& image);
    void enter(SxMode mode);

    SxProject project_;
    SxMode mode_;
    std::map<int, Bytes> burning_;  // burn sub-command -> pieces so far
    std::map<int, Bytes> staged_;   // complete images waiting for the next restart
    bool user_firmware_deleted_ = false;
};

// A drive of the generation and mode with the default content and the given unlock secrets.
std::shared_ptr<SxDrive> make_sx_drive(SxProject project, SxMode mode, std::string serial, const Keys& secrets);

}  // namespace ondrel::emulator
