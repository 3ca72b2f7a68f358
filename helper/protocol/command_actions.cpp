/*
 * Sorts a drive command into the action its caller must be granted. NVMe commands go straight to
 * nvme_admin_action; a SCSI command block first passes through ata_command_of, whose command and
 * feature are what ata_action takes. On both paths the maker's vendor commands are looked up by
 * code in a table, and whatever is not recognised ends up as destructive, so forgetting to list a
 * harmless command costs a stronger grant rather than letting it through as a read.
 */
#include "helper/protocol/command_actions.h"

#include "disk/disk_cmd.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/standard/ata_pass_through.h"

#include <algorithm>
#include <array>

namespace ondrel::helper {

namespace {
constexpr std::uint8_t NVME_GET_LOG_PAGE = 0x02;
constexpr std::uint32_t SMART_LOG_ID = 2;
constexpr std::uint16_t SMART_READ_DATA = 0xD0;

struct CodeAction {
    int code;
    Action action;
};

// The array size must match the number of rows. A spare element would be filled with zeros, that
// is code 0 with the first enumerator, read_drive, and code 0 would then pass as a read.
constexpr std::array<CodeAction, 26> NVME_VENDOR_CODES{{
    {NVME_VU_REBOOT, Action::upgrade_firmware},
    {NVME_VU_SET_DEVICE_INFO, Action::upgrade_firmware},
    {NVME_VU_LOW_LEVEL_FORMAT, Action::destructive},
    {NVME_VU_DELETE_FILE, Action::destructive},
    {NVME_VU_SAVE_PEC_TABLE, Action::destructive},
    {NVME_VU_MARK_BAD_BLOCK, Action::destructive},
    {NVME_VU_GET_DEVICE_INFO, Action::read_drive},
    {NVME_VU_READ_MEM, Action::read_drive},
    {NVME_VU_GET_PEC_ADDR, Action::read_drive},
    {NVME_VU_EVENT_LOG, Action::read_drive},
    {NVME_VU_PLAIN_TEXT_VERFIY, Action::read_drive},
    {NVME_VU_CIPHER_TEXT_VERIFY, Action::read_drive},
    {NVME_VU_INTERNAL_SMART, Action::read_drive},
    {NVME_VU_PANIC_INFO, Action::read_drive},
    {NVME_VU_BUILD_INFO, Action::read_drive},
    {NVME_VU_GET_VPD_INFO, Action::read_drive},
    {NVME_VU_READ_JFS_LOG, Action::read_drive},
    {NVME_VU_GET_PEC_VALUE, Action::read_drive},
    {NVME_VU_HEALTH_CONDITION, Action::read_drive},
    {NVME_VU_GET_SPB_MANAGER_INFO, Action::read_drive},
    {NVME_VU_GET_FTL_CONFIGURATION_INFO, Action::read_drive},
    {NVME_VU_READ_CONSOLE_LOG, Action::read_drive},
    {NVME_VU_GET_K8_PEC, Action::read_drive},
    {NVME_VU_GET_P4_PEC, Action::read_drive},
    {NVME_VU_GET_BBT, Action::read_drive},
    {NVME_VU_GET_DEVICE_CONFIGURATION_INFO, Action::read_drive},
}};

// Kept apart from the NVMe codes because the two sets are looked up independently; the rule about
// the array size holds here too.
constexpr std::array<CodeAction, 22> ATA_VENDOR_CODES{{
    {ATA_VU_BURN_FIRMWARE, Action::upgrade_firmware},
    {ATA_VU_REBOOT, Action::upgrade_firmware},
    {ATA_VU_SET_DEVICE_INFO, Action::upgrade_firmware},
    {ATA_VU_DELETE_FILE, Action::destructive},
    {ATA_VU_LOW_LEVEL_FORMAT, Action::destructive},
    {ATA_VU_SAVE_PEC_TABLE, Action::destructive},
    {ATA_VU_MARK_BAD_BLOCK, Action::destructive},
    {ATA_VU_INTERNEL_VERSION, Action::read_drive},
    {ATA_VU_GET_PEC_VALUE, Action::read_drive},
    {ATA_VU_TEST_DETAILS, Action::read_drive},
    {ATA_VU_PANIC_INFO, Action::read_drive},
    {ATA_VU_BUILD_INFO, Action::read_drive},
    {ATA_VU_GET_BBT, Action::read_drive},
    {ATA_VU_READ_MEM, Action::read_drive},
    {ATA_VU_GET_PEC_ADDR, Action::read_drive},
    {ATA_VU_GET_DEVICE_CONFIGURATION_INFO, Action::read_drive},
    {ATA_VU_PLAIN_TEXT_VERFIY, Action::read_drive},
    {ATA_VU_CIPHER_TEXT_VERIFY, Action::read_drive},
    {ATA_VU_HEALTH_CONDITION, Action::read_drive},
    {ATA_VU_UNECC_TABLE, Action::read_drive},
    {ATA_VU_EVENT_LOG, Action::read_drive},
    {ATA_VU_INTERNAL_SMART, Action::read_drive},
}};

// Takes the first row with the code, so a code listed twice keeps the action of its earlier row.
template <std::size_t N>
Action vendor_action(const std::array<CodeAction, N>& table, int code)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [code](const CodeAction& entry) { return entry.code == code; });
    return found == table.end() ? Action::destructive : found->action;
}

bool is_nvme_vendor_opcode(std::uint8_t opcode)
{
    return opcode == nvme::VENDOR_READ_OPCODE || opcode == nvme::VENDOR_WRITE_OPCODE ||
           opcode == nvme::VENDOR_CONTROL_OPCODE;
}
}  // namespace

Action nvme_admin_action(std::uint8_t opcode, std::uint32_t cdw10, std::uint32_t cdw12)
{
    // Comes before the switch because a vendor opcode does not say what the command does: the same
    // opcode may carry a table read or a format. The code in the top byte of cdw12 decides, so
    // 0x12000000 looks up 0x12.
    if (is_nvme_vendor_opcode(opcode)) {
        return vendor_action(NVME_VENDOR_CODES, static_cast<int>(cdw12 >> 24));
    }
    switch (opcode) {
    case NVME_ADMIN_IDENTIFY:
        return Action::read_drive;
    case NVME_GET_LOG_PAGE:
        // Only the low byte of cdw10 names the log page; the bits above it hold other fields and
        // are masked off. A cdw10 of 0x007F0002 is thus still the SMART log, while any other page
        // counts as destructive.
        return (cdw10 & 0xFF) == SMART_LOG_ID ? Action::read_drive : Action::destructive;
    case NVME_DOWNLOAD_MICROCODE:
    case NVME_DOWNLOAD_MICROCODE_END:
        return Action::upgrade_firmware;
    default:
        return Action::destructive;
    }
}

Action ata_action(std::uint8_t command, std::uint16_t feature)
{
    switch (command) {
    case ATA_VENDOR_COMMAND:
        // The vendor code is the high byte of the feature, so a feature of 0x1200 looks up 0x12;
        // the low byte plays no part in the choice.
        return vendor_action(ATA_VENDOR_CODES, feature >> 8);
    case ATA_IDENTIFY_DEVICE:
        return Action::read_drive;
    case ATA_READ_SMART:
        // Compares all 16 bits: 0x00D0 is a read, but 0x01D0 is not, nor is any other SMART
        // sub-command.
        return feature == SMART_READ_DATA ? Action::read_drive : Action::destructive;
    case ATA_DOWNLOAD_MICROCODE:
        return Action::upgrade_firmware;
    default:
        return Action::destructive;
    }
}

// Writes command and feature only when it answers true. The length is tested before cdb is read,
// so a shorter block is never read past its end.
bool ata_command_of(const std::uint8_t* cdb, std::size_t length, std::uint8_t& command, std::uint16_t& feature)
{
    if (length == CDB16GENERIC_LENGTH && cdb[0] == SCSIOP_ATA_PASSTHROUGH16) {
        // The feature's high byte counts only when the extend bit is set. With cdb[3] = 0x12 and
        // cdb[4] = 0x34 the feature is 0x1234 with the bit and 0x0034 without it.
        const bool extend = (cdb[1] & 1) != 0;
        feature = static_cast<std::uint16_t>(extend ? (cdb[3] << 8 | cdb[4]) : cdb[4]);
        command = cdb[14];
        return true;
    }
    if (length == CDB12GENERIC_LENGTH && cdb[0] == SCSIOP_ATA_PASSTHROUGH12) {
        // This form has room for one feature byte, so a vendor command sent in it always looks up
        // code 0 in ata_action.
        feature = cdb[3];
        command = cdb[9];
        return true;
    }
    return false;
}

}  // namespace ondrel::helper
