#pragma once
// What an NVMe drive of the family keeps and reports through its vendor-unique commands. The
// firmware model serves it as it is, so tests can change it, and make it malformed on purpose.

#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/projects/nvme_family/vt_event_records.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::emulator {

enum class VtProject { p3, p4, k8, n7 };
enum class VtMode { user, loader };

// How the drive answers its build information.
enum class VtBuildFormat {
    labelled,                 // "* Firmware Name: ..." lines after a 16-byte prefix (P4)
    structured,               // NVME_DRIVE_INFO_T header and a few lines (older generations)
    labelled_without_labels,  // malformed: a text without any label, no structured header
    labelled_not_utf8,        // malformed: labelled text with a byte that is not UTF-8
};

struct VtDriveContent {
    // The model name of the loader (the user firmware's model name is the drive's own).
    std::string loader_model_name;

    // Build information. The firmware version and configuration are the drive's own (they
    // change with a firmware download); the rest is served as given.
    VtBuildFormat build_format = VtBuildFormat::structured;
    std::string firmware_name;  // labelled: "p4"
    std::string compiling_date = "2026-03-01 12:00:00";
    std::string branch_name;
    std::string branch_hash = "9f3c2e71";
    std::string branch_commit = "Merge pull request #412 from release";
    std::string firmware_type = "release";  // structured: "* Version:"
    std::string loader_version;
    std::string loader_configuration;

    // Device information; FwVersion is filled from the running firmware version.
    vt::NVME_DEVICE_INFO device_info{};
    bool firmware_word_swapped = false;  // FwVersion stored with the bytes of every word exchanged
    std::uint32_t vendor_pin = 0;        // device information, sub-command 11, word 1

    // Configuration records; config_id is filled from the drive's configuration.
    vt::USER_DEVICE_INFO geometry{};
    vt::NVME_FTL_CONFIGURATION_INFO ftl{};
    vt::GET_SPB_MANAGER_INFORMATION spb{};
    std::vector<vt::DIE_GEOMETRY_INFO> p4_dies;

    // SMART.
    vt::NVME_SMART_ATTRI_ID_DATA internal_smart{};
    std::array<vt::P4_SMART_INFO_DATA, 4> snapshots{};  // runtime, last time, total, life time
    std::uint8_t health = 0;                            // 0 good, 1 warning, 2 bad, 3+ unknown
    Bytes vpd;                                          // 4096 bytes
    bool vpd_supported = true;                          // identify OACS bit 6

    // Bad blocks: the total table is the factory table followed by the grown one.
    std::vector<vt::BAD_BLOCK_INFO> factory_bbt;
    std::vector<vt::BAD_BLOCK_INFO> grown_bbt;
    // P4 tables (bad blocks and PEC) end with an entry of all ones, counted in their size.
    bool p4_end_entries = true;
    // A size that every P4 size query answers instead of the true one (malformed on purpose).
    std::optional<std::uint32_t> announced_table_size;

    // Erase counts.
    std::vector<vt::P4_PEC_TABLE> p4_pec_table;
    vt::PEC_OVERVIEW pec_overview{};
    std::vector<std::uint32_t> pec_counts;   // one per block (K8 sends u32, the others u16)
    std::uint32_t pec_address = 0x20080000;  // where the older generations keep the counts
    std::uint16_t max_pec = 0;
    std::uint16_t min_pec = 0;
    std::uint16_t average_pec = 0;

    // Logs.
    std::uint16_t event_signature = vt::EVENT_LOG_SIGNATURE;
    std::uint32_t event_capacity = 64;  // maxSupportedLogEntryCnt
    std::uint32_t event_time_stamp = 0;
    std::vector<vt::N7_EVENT_LOG_ENTRY> events;
    Bytes panic_log;  // empty: no panic happened
    std::optional<std::uint32_t> announced_panic_size;
    std::array<std::string, 3> jfs_logs;  // runtime, last time, total (any bytes)
    std::string console_log;
    std::size_t console_piece = 3000;  // characters per console answer
    bool console_end_mark = false;     // the last piece says 0x76654C74 instead of 0
};

// One thing the drive was asked to do, for tests to check.
struct VtDriveHistory {
    std::vector<std::pair<int, Bytes>> identity_writes;  // sub-command, page
    // "format 0", "format 1", "delete 8", "mark 0x...", "save pec", "reboot"
    std::vector<std::string> actions;
};

const char* vt_project_code(VtProject project);
std::string vt_model_name(VtProject project, VtMode mode);
// The user firmware version: characters 2 and 3 name the generation of the older drives.
std::string vt_default_firmware_version(VtProject project);
std::string vt_default_configuration(VtProject project);
std::string vt_default_product_version(VtProject project);
// A healthy drive of the generation with a few entries in every table.
VtDriveContent vt_default_content(VtProject project);

// The physical address the drive records beside a bad block: die, plane and block in one word.
inline std::uint32_t vt_pda(std::uint32_t die, std::uint32_t plane, std::uint32_t block)
{
    return die << 24 | plane << 16 | block;
}

}  // namespace ondrel::emulator
