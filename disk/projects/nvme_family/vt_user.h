#pragma once
// Module `vt_user`: the session of an NVMe drive of the maker that runs its user firmware.
// Opening it unlocks the vendor command set, reads the build information, decides the
// project ("P3", "P4", "K8" or "N7") and merges what it learned into the identify record;
// the unlock is given back once when the session ends (also when opening fails after the
// unlock), unless `reboot` or `download_microcode` ended the session's hold on the drive.
//
// Results: records and lists are Record / Value; "the raw record" is the device record
// itself; tables answer the empty text when the drive reports none:
//   bad-block tables: P4 tables and every grown table a list of {"pda", "die", "plane",
//     "block"}; K8 and older factory and total tables a record die -> plane -> [blocks];
//   PEC table: P4 a list of {"slc_pec", "xlc_pec", "vpec", "pool", "type"}, others a list of
//     per-block counts;
//   die table: a list of {"chn", "dev", "lun"}.

#include "disk/projects/vendor_release.h"
#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/projects/nvme_family/vt_generations.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ondrel {

class VtUser : public DiskSession {
public:
    explicit VtUser(std::unique_ptr<DiskBase> base);

    bool is_loader() const override { return false; }
    // True while the session holds an unlock it gives back when it ends.
    bool need_release() const { return release_.need_release(); }

    void unlock_vendor();
    void lock_vendor();

    // Information.
    SmartData read_smart();
    Record read_device_info();
    vt::USER_DEVICE_INFO read_device_configuration_info();
    vt::NVME_FTL_CONFIGURATION_INFO get_ftl_configuration_info();
    // Labelled format first, the structured format when that fails in any way.
    Record read_build_info();
    std::string health_conditon();
    Bytes get_get_vpd_info();
    vt::GET_SPB_MANAGER_INFORMATION get_spb_manager_information();
    // (finished, text) of the console-log piece at the running `offset`.
    std::pair<bool, std::string> read_console_log(std::uint64_t offset);

    // Writes and maintenance.
    void download_microcode(const Bytes& file, const std::string& version = "");
    void write_identify(const std::string& target, const std::string& text);
    void low_level_format(bool keep = false) override;
    void mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush);
    void save_pec_table();
    void reboot() override;
    void delete_file(const std::string& name);

    // Diagnostic records.
    Record read_internal_smart();
    Record read_runtime_smart();
    Record read_last_time_smart();
    Record read_total_smart();
    Record read_life_time_smart();
    Value read_factory_bbt();
    Value read_total_bbt();
    Value read_grown_bbt();
    Value read_pec_table();
    std::uint16_t get_max_pec_value();
    std::uint16_t get_min_pec_value();
    std::uint16_t get_average_pec_value();
    vt::PEC_OVERVIEW read_pec_overview();
    // The panic text, or nothing when the drive holds no panic log or no text section.
    std::optional<std::string> read_panic_log() override;

    // Event log, die table, UNECC table, JFS log.
    Record read_event_log();
    Value read_die_table();
    Value read_unecc_table();
    std::uint32_t read_jfs_log_size(int index);
    std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length);

    // The row of the drive's generation; report_tool_error for a project without one, which the
    // session still opens with so that the drive can be listed and told apart.
    const vt::VtGeneration& generation() const { return vt::vt_generation(project_, base_->driver().path()); }

private:
    Record project_from_device_info();
    Value read_bbt(int table, int count_command);

    VendorRelease release_;
};

}  // namespace ondrel
