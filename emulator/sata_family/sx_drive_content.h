#pragma once
// What a SATA drive of the family keeps and reports through its vendor-unique commands. The
// firmware model serves it as it is, so tests can also make it malformed on purpose.

#include "disk/projects/sata_family/sx_records.h"
#include "disk/record/value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::emulator {

enum class SxProject { s4, s5, s6 };
enum class SxMode { user, loader };

struct SxDriveContent {
    // Internal firmware version (code 1, sub-command 3); its letters tell the generation.
    std::string internal_version;
    sx::ATA_USER_DEVICE_INFO configuration{};
    sx::MCU_VERSION mcu{};
    sx::BOOTLOADER_VERSION bootloader{};
    sx::VERSION_TYPE version_type{};
    std::vector<sx::BAD_BLOCK_INFO> factory_bbt;
    std::vector<sx::BAD_BLOCK_INFO> total_bbt;
    sx::ATA_SMART_ATTRI_ID_DATA internal_smart{};
    std::uint32_t pec_address = 0x20080000;
    std::vector<std::uint16_t> pec_table;  // one count per block
    std::uint16_t max_pec = 0;
    std::uint16_t min_pec = 0;
    std::uint16_t average_pec = 0;
    std::uint16_t event_signature = sx::EVENT_LOG_SIGNATURE;
    std::vector<sx::EVENT_LOG_ENTRY> events;
    std::optional<std::uint32_t> announced_events;  // a count other than events.size()
    Bytes panic_log;                                // empty: no panic happened
    std::uint32_t build_info_address = 0x20100000;
    std::string build_info;  // sent with a terminating zero
    std::optional<std::uint16_t> announced_build_info_size;
    std::vector<std::uint64_t> ecc;                 // per die
    std::vector<std::uint64_t> unecc;               // per die
    std::optional<std::string> ecc_text;            // S5, S6: sent instead of the table of ecc/unecc
    std::uint8_t health = 0;                        // 0 good, 1 warning, 2 bad
    std::uint32_t vendor_pin = 0;                   // loader: boot pin state
    std::optional<std::uint8_t> encrypter_refusal;  // 12 or 13: loader images are refused with it
};

// One piece of a firmware burn as the drive received it.
struct SxBurnPiece {
    int sub = 0;
    std::uint64_t lba = 0;
    std::size_t length = 0;
};

// What the drive was asked to do, for tests to check.
struct SxDriveHistory {
    std::vector<SxBurnPiece> burn_pieces;
    std::map<int, Bytes> burned_images;                  // burn sub-command -> image, complete after its last piece
    std::vector<std::pair<int, Bytes>> identity_writes;  // sub-command, page
    // "format 0", "format 1", "erase user area", "delete 7", "mark 0x...", "save pec", "reboot"
    std::vector<std::string> actions;
};

// A healthy drive of the generation with a few entries in every table.
// "S4", "S5" or "S6".
const char* sx_project_code(SxProject project);
SxDriveContent sx_default_content(SxProject project);
std::string sx_default_version(SxProject project);
std::string sx_model_name(SxProject project, SxMode mode);

}  // namespace ondrel::emulator
