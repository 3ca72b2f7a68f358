#pragma once
// Firmware models of the maker's NVMe family: generations P3, P4, K8 and N7 running their user
// firmware (vendor commands behind the unlock) or their loader (no unlock, a model name with
// "loader" in it, the loader's small command set).
//
//     auto drive = make_vt_drive(VtProject::p4, VtMode::user, "VT4-0001", demo_keys());
//     bay->add_nvme(drive, "0000:03:00.0", "0000:00:1c.4");
//     drive->content.health = 1;              // what the firmware reports
//     drive->history.actions;                 // what it was asked to do
//
// The identify record's firmware revision carries the product version (the one identity writes
// and firmware downloads set); the build and device information carry the firmware version and
// configuration, which a downloaded image of the bay's format changes at the next restart.
// A drive whose user firmware was deleted comes up in its loader at its next restart; a loader
// that received a firmware image comes up in the user firmware.

#include "disk/projects/nvme_family/vt_generations.h"
#include "emulator/nvme_family/maker_nvme_drive.h"
#include "emulator/nvme_family/vt_drive_content.h"
#include "emulator/nvme_family/vt_table_stream.h"

#include <memory>
#include <optional>
#include <string>

namespace ondrel::emulator {

class VtDrive : public MakerNvmeDrive {
public:
    VtDrive(VtProject project, VtMode mode, std::string serial, const Keys& secrets);

    VtProject project() const { return project_; }
    VtMode mode() const { return mode_; }
    bool user_firmware_present() const { return user_firmware_present_; }

    VtDriveContent content;
    VtDriveHistory history;
    // The mode the drive comes up in after its next restart. Unset: the loader when the user
    // firmware is gone, otherwise the user firmware.
    std::optional<VtMode> mode_after_restart;

    // A restart: the unlock is gone, a committed image takes effect, the mode is decided anew.
    void reset() override;

    std::optional<FirmwareState> firmware_state() const override;
    void restore_firmware_state(const FirmwareState& state) override;

protected:
    std::uint16_t identify_controller(std::uint8_t* data, std::size_t length) override;

private:
    std::uint16_t answer(const NvmeVendorCall& call);
    std::uint16_t answer_user(const NvmeVendorCall& call);
    std::uint16_t answer_loader(const NvmeVendorCall& call);
    void enter(VtMode mode);
    bool is(VtProject project) const { return project_ == project; }
    // The generation's row, shared with the tool: which transfers and logs the firmware offers.
    const vt::VtGeneration& generation() const
    {
        return vt::vt_generation(vt_project_code(project_), "emulated drive");
    }

    // Information (vt_firmware_information.cpp).
    std::uint16_t build_info(const NvmeVendorCall& call);
    std::uint16_t device_info(const NvmeVendorCall& call);
    std::uint16_t configuration_info(const NvmeVendorCall& call);
    std::uint16_t set_identity(const NvmeVendorCall& call);
    std::uint16_t health(const NvmeVendorCall& call);
    std::uint16_t console_log(const NvmeVendorCall& call);

    // Tables (vt_firmware_tables.cpp).
    std::uint16_t bad_blocks(const NvmeVendorCall& call);
    std::uint16_t size_query(const NvmeVendorCall& call, std::vector<std::uint8_t> table);
    std::uint16_t p4_pec(const NvmeVendorCall& call);
    std::uint16_t k8_pec(const NvmeVendorCall& call);
    std::uint16_t pec_address(const NvmeVendorCall& call);
    std::uint16_t read_memory(const NvmeVendorCall& call);
    std::uint16_t pec_value(const NvmeVendorCall& call);

    // Logs (vt_firmware_logs.cpp).
    std::uint16_t internal_smart(const NvmeVendorCall& call);
    std::uint16_t event_log(const NvmeVendorCall& call);
    std::uint16_t panic_log(const NvmeVendorCall& call);
    std::uint16_t jfs_log(const NvmeVendorCall& call);

    // Maintenance (vt_firmware_maintenance.cpp).
    std::uint16_t reboot(const NvmeVendorCall& call);
    std::uint16_t low_level_format(const NvmeVendorCall& call);
    std::uint16_t delete_file(const NvmeVendorCall& call);
    std::uint16_t mark_bad_block(const NvmeVendorCall& call);
    std::uint16_t save_pec_table(const NvmeVendorCall& call);

    VtProject project_;
    VtMode mode_;
    bool user_firmware_present_;
    std::string user_model_;
    VtTableStreams streams_;
};

// A drive of the generation and mode with the default content and the given unlock secrets.
std::shared_ptr<VtDrive> make_vt_drive(VtProject project, VtMode mode, std::string serial, const Keys& secrets);

}  // namespace ondrel::emulator
