/*
 * Picks the time limit of a command from constant tables, one pair per bus: standard commands by
 * opcode, vendor commands by the code inside the feature word. ata_time_limit and nvme_time_limit
 * only choose the tables, the carrier opcode and the fallback; look_up does the search for both.
 * There is no state, so calls may come in any order.
 */
#include "disk/command_time_limits.h"

#include "disk/disk_cmd.h"

#include <array>

namespace ondrel {

namespace {
using std::chrono::minutes;
using std::chrono::seconds;

constexpr CommandTimeLimit ATA_DEFAULT_LIMIT = seconds(5);
constexpr CommandTimeLimit NVME_KERNEL_DEFAULT = CommandTimeLimit::zero();

struct StandardLimit {
    int cmd;
    CommandTimeLimit limit;
};

struct VendorLimit {
    int code;
    CommandTimeLimit limit;
};

// Standard commands that write flash.
constexpr std::array<StandardLimit, 1> ATA_STANDARD_LIMITS{{
    {ATA_DOWNLOAD_MICROCODE, minutes(3)},
}};

constexpr std::array<VendorLimit, 6> ATA_VENDOR_LIMITS{{
    {ATA_VU_BURN_FIRMWARE, minutes(10)},
    {ATA_VU_LOW_LEVEL_FORMAT, minutes(30)},
    {ATA_VU_DELETE_FILE, minutes(1)},
    {ATA_VU_SAVE_PEC_TABLE, minutes(1)},
    {ATA_VU_SET_DEVICE_INFO, seconds(30)},
    {ATA_VU_REBOOT, seconds(30)},
}};

constexpr std::array<StandardLimit, 2> NVME_STANDARD_LIMITS{{
    {NVME_DOWNLOAD_MICROCODE, minutes(3)},
    {NVME_DOWNLOAD_MICROCODE_END, minutes(10)},
}};

constexpr std::array<VendorLimit, 4> NVME_VENDOR_LIMITS{{
    {NVME_VU_LOW_LEVEL_FORMAT, minutes(30)},
    {NVME_VU_DELETE_FILE, minutes(2)},
    {NVME_VU_SAVE_PEC_TABLE, minutes(2)},
    {NVME_VU_SET_DEVICE_INFO, minutes(1)},
}};

// Undoes the high half of vendor_feature: 0x0201 gives (0x0201 >> 8) & 0xFF = 2, which is
// ATA_VU_BURN_FIRMWARE and so ten minutes. The sub-command in the low byte has no influence on the
// limit.
int vendor_code_of(std::uint32_t feature)
{
    return static_cast<int>((feature >> 8) & 0xFF);
}

template <std::size_t N, std::size_t M>
CommandTimeLimit look_up(const std::array<StandardLimit, N>& standard, const std::array<VendorLimit, M>& vendor,
                         int vendor_carrier, int cmd, std::uint32_t feature, CommandTimeLimit fallback)
{
    // The carrier opcode is settled here and never reaches the standard table, so a vendor code
    // without a row gets the fallback.
    if (cmd == vendor_carrier) {
        for (const auto& entry : vendor) {
            if (entry.code == vendor_code_of(feature)) {
                return entry.limit;
            }
        }
        return fallback;
    }
    for (const auto& entry : standard) {
        if (entry.cmd == cmd) {
            return entry.limit;
        }
    }
    return fallback;
}
}  // namespace

CommandTimeLimit ata_time_limit(int cmd, std::uint32_t feature)
{
    return look_up(ATA_STANDARD_LIMITS, ATA_VENDOR_LIMITS, ATA_VENDOR_COMMAND, cmd, feature, ATA_DEFAULT_LIMIT);
}

CommandTimeLimit nvme_time_limit(int cmd, std::uint32_t feature)
{
    return look_up(NVME_STANDARD_LIMITS, NVME_VENDOR_LIMITS, NVME_VENDOR_COMMAND, cmd, feature, NVME_KERNEL_DEFAULT);
}

}  // namespace ondrel
