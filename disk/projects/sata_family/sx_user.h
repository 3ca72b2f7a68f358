#pragma once
// Module `sx_user`: the session for a SATA drive of the family running its user firmware. It
// unlocks the vendor-unique command set first, reads identity and internal firmware version,
// tells the generation ("S4", "S5", "S6") and turns the family's vendor commands into records.
// The lock is given back when the session ends, unless `reboot` ended the hold on the drive.

#include "disk/projects/sata_family/sx_generations.h"
#include "disk/projects/sata_family/sx_records.h"
#include "disk/projects/vendor_release.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class SxUser : public DiskSession {
public:
    explicit SxUser(std::unique_ptr<DiskBase> base);

    bool is_loader() const override { return false; }

    // Standard ATA operations, passed through.
    ATA_SMART_ATTRI_DATA_STRUCT read_smart();
    // Keeps the relock duty: the drive still runs the unlocked firmware afterwards.
    void download_microcode(const Bytes& image);

    void unlock_vendor();
    void lock_vendor();
    // True while the session still has to give the unlock back.
    bool need_release() const { return release_.need_release(); }

    // Identity and versions.
    std::string read_firmware_version();
    // "mcu version", "bootloader", "fw version type", "loader version type"; never fails.
    Record read_device_info();
    sx::ATA_USER_DEVICE_INFO read_device_configuration_info();
    void write_identify(const std::string& target, const std::string& text);
    // "firmware branch", and "firmware type", "firmware compile time" where the text names them.
    Record read_build_info();

    // Diagnostic tables.
    // die -> plane -> list of blocks.
    Record read_factory_bbt();
    Record read_total_bbt();
    // {"internal smart": record}.
    Record read_internal_smart();
    // Per-block program/erase counts in block order.
    Value read_pec_table();
    int get_max_pec_value();
    int get_min_pec_value();
    int get_average_pec_value();
    // {"event": list}.
    Record read_event_log();
    std::optional<std::string> read_panic_log() override;
    // n ECC counts followed by n UNECC counts, one pair per die.
    Value read_unecc_table();
    std::vector<sx::DIE_INFO> read_die_table();
    // "good", "warning", "bad" or "unknown".
    std::string health_conditon();

    // Drive maintenance.
    void low_level_format(bool keep = false) override;
    void low_level_format(bool keep, bool final);
    void mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush);
    void save_pec_table();
    // Clears the relock duty first: a restarted drive is locked anyway.
    void reboot() override;
    // "*", "firmwares" or "user"; other names send nothing.
    void delete_file(const std::string& name);
    // kind: "loader", "userb", "opal", anything else is the user image.
    void burn_firmware(const Bytes& image, const std::string& kind);

    // The row of the drive's generation.
    const sx::SxGeneration& generation() const { return sx::sx_generation(project_, base_->driver().path()); }

private:
    int read_pec_value(int sub_command);

    // Declared last: destroyed first, while the facade it locks through still exists.
    VendorRelease release_;
};

}  // namespace ondrel
