/*
 * Sorts a raw NVMe admin command or SG_IO request into the action it needs, its transfer direction
 * and its time limit. Both entry points first refuse fields the helper does not carry, then work
 * out from the command itself what it transfers and compare that with the length the caller gave.
 * Only a record that agrees with itself is looked up in the vendor tables or the standard opcodes.
 * A refusal is thrown and ends the call, while an unlisted command comes back as destructive with
 * the longest time limit. No state is kept between calls.
 */
#include "helper/service/command_policy.h"

#include "disk/command_time_limits.h"
#include "disk/disk_cmd.h"
#include "disk/standard/ata_pass_through.h"
#include "helper/protocol/helper_names.h"
#include "helper/protocol/transfer_limits.h"
#include "helper/service/refusal.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

namespace ondrel::helper {

namespace {

[[noreturn]] void refuse(const std::string& text)
{
    throw Refusal(ERROR_REFUSED, text);
}

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * KIB;

// Sub-commands 0 to 63 as bits.
constexpr std::uint64_t subs(std::initializer_list<int> values)
{
    // Bit n stands for sub-command n, so subs({3, 11}) is 8 + 2048 = 0x808.
    std::uint64_t mask = 0;
    for (const int value : values) {
        // The one has to be 64 bits wide: shifting a plain int by 32 or more is undefined.
        mask |= std::uint64_t{1} << value;
    }
    return mask;
}

// The lengths a command is sent with: a multiple of `unit` from `least` to `most`.
struct Lengths {
    std::uint32_t least;
    std::uint32_t most;
    std::uint32_t unit;
    // Both ends count: {0, 128 * KIB, 4096} holds 0, 4096 and 131072, but not 6000 (no multiple)
    // or 135168 (above the most). The unit must not be zero.
    bool holds(std::uint32_t length) const { return length >= least && length <= most && length % unit == 0; }
};
constexpr Lengths exactly(std::uint32_t length)
{
    // The unit is the length itself, raised to 1 for a length of zero so that holds() does not
    // divide by zero.
    return {length, length, std::max<std::uint32_t>(length, 1)};
}
constexpr Lengths NONE = exactly(0);

// A vendor command the tool sends: its opcode (NVMe) or direction (SATA), code, sub-commands
// and lengths. A code may have several rows, one per kind of transfer.
struct VendorRule {
    Transfer transfer;
    int code;
    // A mask made by subs(), tested one bit at a time in vendor_action().
    std::uint64_t sub_commands;
    Lengths lengths;
    Action action;
};

constexpr Action R = Action::read_drive;
constexpr Action U = Action::upgrade_firmware;
constexpr Action D = Action::destructive;
constexpr Transfer IN = Transfer::from_device;
constexpr Transfer OUT = Transfer::to_device;
constexpr Transfer NO_DATA = Transfer::none;

// Rows that share code, sub-command and transfer differ in their lengths and are tried in turn:
// NVME_VU_PANIC_INFO sub-command 0 takes 512 bytes by one row and 4096 by the next. Adding a row
// widens what is granted under its action, and leaving one out makes the command destructive
// rather than refused.
constexpr std::array<VendorRule, 32> NVME_VENDOR_RULES{{
    {IN, NVME_VU_GET_DEVICE_INFO, subs({3}), exactly(4096), R},
    {IN, NVME_VU_GET_DEVICE_INFO, subs({11}), exactly(512), R},
    {IN, NVME_VU_READ_MEM, subs({0}), {0, 128 * KIB, 4096}, R},
    {IN, NVME_VU_GET_PEC_ADDR, subs({0}), exactly(4096), R},
    {IN, NVME_VU_EVENT_LOG, subs({0}), {0, MIB, 4096}, R},
    {IN, NVME_VU_PLAIN_TEXT_VERFIY, subs({0}), exactly(4096), R},
    {OUT, NVME_VU_CIPHER_TEXT_VERIFY, subs({0}), exactly(4096), R},
    {OUT, NVME_VU_CIPHER_TEXT_VERIFY, subs({0}), exactly(64 * KIB), R},
    {IN, NVME_VU_INTERNAL_SMART, subs({0, 1, 2, 3, 4}), exactly(4096), R},
    {IN, NVME_VU_PANIC_INFO, subs({0}), exactly(512), R},
    {IN, NVME_VU_PANIC_INFO, subs({0}), exactly(4096), R},
    {IN, NVME_VU_PANIC_INFO, subs({1}), {4096, 64 * KIB, 4096}, R},
    {IN, NVME_VU_BUILD_INFO, subs({0}), exactly(4096), R},
    {IN, NVME_VU_GET_VPD_INFO, subs({0}), exactly(4096), R},
    {IN, NVME_VU_READ_JFS_LOG, subs({0, 1, 2}), exactly(4096), R},
    {IN, NVME_VU_READ_JFS_LOG, subs({0, 1, 2}), exactly(32 * KIB), R},
    {IN, NVME_VU_GET_PEC_VALUE, subs({1, 2, 7}), exactly(4096), R},
    {IN, NVME_VU_HEALTH_CONDITION, subs({0}), exactly(4096), R},
    {IN, NVME_VU_GET_SPB_MANAGER_INFO, subs({0}), exactly(4096), R},
    {IN, NVME_VU_GET_FTL_CONFIGURATION_INFO, subs({0}), exactly(4096), R},
    {IN, NVME_VU_READ_CONSOLE_LOG, subs({0}), exactly(16 * KIB), R},
    {IN, NVME_VU_GET_K8_PEC, subs({0}), {0, 256 * KIB, 4096}, R},
    {IN, NVME_VU_GET_P4_PEC, subs({0, 1}), exactly(4096), R},
    {IN, NVME_VU_GET_BBT, subs({0, 1, 2, 3}), exactly(4096), R},
    {IN, NVME_VU_GET_BBT, subs({0, 1}), exactly(64 * KIB), R},
    {IN, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, subs({0, 1}), exactly(4096), R},
    {OUT, NVME_VU_SET_DEVICE_INFO, subs({0, 1, 2}), exactly(4096), U},
    {NO_DATA, NVME_VU_REBOOT, subs({0}), NONE, U},
    {NO_DATA, NVME_VU_LOW_LEVEL_FORMAT, subs({0, 1}), NONE, D},
    {NO_DATA, NVME_VU_DELETE_FILE, subs({0}), NONE, D},
    {NO_DATA, NVME_VU_SAVE_PEC_TABLE, subs({0}), NONE, D},
    {NO_DATA, NVME_VU_MARK_BAD_BLOCK, subs({0}), NONE, D},
}};

// Lengths here are whole 512-byte sectors, because ata_block_of() yields nothing else. A range
// that starts at 512 leaves zero out: a command that moves no data has the transfer NO_DATA and
// needs a row of its own.
constexpr std::array<VendorRule, 24> ATA_VENDOR_RULES{{
    {IN, ATA_VU_INTERNEL_VERSION, subs({3, 11}), exactly(512), R},
    {OUT, ATA_VU_BURN_FIRMWARE, subs({1, 5}), {512, 64 * KIB, 512}, U},
    {NO_DATA, ATA_VU_REBOOT, subs({0}), NONE, U},
    {NO_DATA, ATA_VU_DELETE_FILE, subs({0, 3}), NONE, D},
    {OUT, ATA_VU_SET_DEVICE_INFO, subs({0, 1, 2}), exactly(512), U},
    {NO_DATA, ATA_VU_LOW_LEVEL_FORMAT, subs({0, 1}), NONE, D},
    {NO_DATA, ATA_VU_GET_PEC_VALUE, subs({2, 3, 8}), NONE, R},
    {IN, ATA_VU_TEST_DETAILS, subs({3}), exactly(512), R},
    {IN, ATA_VU_TEST_DETAILS, subs({4}), {512, MIB, 512}, R},
    {IN, ATA_VU_PANIC_INFO, subs({0}), exactly(512), R},
    {IN, ATA_VU_PANIC_INFO, subs({1}), {512, 64 * KIB, 512}, R},
    {NO_DATA, ATA_VU_BUILD_INFO, subs({0}), NONE, R},
    {IN, ATA_VU_GET_BBT, subs({0, 1}), exactly(64 * KIB), R},
    {IN, ATA_VU_READ_MEM, subs({0}), {512, 128 * KIB, 512}, R},
    {NO_DATA, ATA_VU_GET_PEC_ADDR, subs({0}), NONE, R},
    {IN, ATA_VU_GET_DEVICE_CONFIGURATION_INFO, subs({0}), exactly(1024), R},
    {IN, ATA_VU_PLAIN_TEXT_VERFIY, subs({0}), exactly(512), R},
    {OUT, ATA_VU_CIPHER_TEXT_VERIFY, subs({0}), exactly(512), R},
    {NO_DATA, ATA_VU_SAVE_PEC_TABLE, subs({0}), NONE, D},
    {NO_DATA, ATA_VU_HEALTH_CONDITION, subs({0}), NONE, R},
    {NO_DATA, ATA_VU_MARK_BAD_BLOCK, subs({0}), NONE, D},
    {IN, ATA_VU_UNECC_TABLE, subs({0}), exactly(2048), R},
    {IN, ATA_VU_EVENT_LOG, subs({0}), {512, MIB, 512}, R},
    {IN, ATA_VU_INTERNAL_SMART, subs({0}), exactly(512), R},
}};

// A command sorted: its action, and whether the tool sends it (a command it does not send is
// destructive).
struct Sorted {
    Action action;
    // Picks the time limit: the command's own when true, LONGEST_COMMAND when false.
    bool known;
};
constexpr Sorted sent(Action action)
{
    return {action, true};
}
// Not a refusal: the command may still run for a caller who is granted the destructive action.
constexpr Sorted NOT_SENT{Action::destructive, false};

// The action of a vendor command: its row's when one has its code, sub-command and transfer;
// destructive when none does. A row that matches but for the length refuses it.
template <std::size_t N>
Sorted vendor_action(const std::array<VendorRule, N>& rules, Transfer transfer, std::uint32_t feature,
                     std::uint32_t length)
{
    // The high byte is the code and the low byte the sub-command: 0x050B is code 5, sub-command
    // 11.
    const int code = static_cast<int>(feature >> 8 & 0xFF);
    const int sub = static_cast<int>(feature & 0xFF);
    bool known = false;
    for (const VendorRule& rule : rules) {
        // The test for 64 has to come before the shift, as the mask has 64 bits and a longer shift
        // is undefined.
        if (rule.code != code || rule.transfer != transfer || sub >= 64 || (rule.sub_commands >> sub & 1) == 0) {
            continue;
        }
        if (rule.lengths.holds(length)) {
            return sent(rule.action);
        }
        // Remembered rather than refused here, because a later row for the same command may hold
        // this length.
        known = true;
    }
    // A listed command with a wrong length is refused outright and does not fall through to
    // NOT_SENT, so not even a destructive grant lets it run.
    if (known) {
        refuse("vendor code " + std::to_string(code) + " sub-command " + std::to_string(sub) + " is never sent with " +
               std::to_string(length) + " bytes");
    }
    return NOT_SENT;
}

// --- NVMe ----------------------------------------------------------------------------------

constexpr std::uint8_t GET_LOG_PAGE = 0x02;
constexpr std::uint32_t SMART_LOG = 2;
constexpr std::uint32_t IDENTIFY_BYTES = 4096;
// The whole of cdw10: commit action 1 in bits 3 to 5 (1 << 3 = 8) and firmware slot 0 in the bits
// below.
constexpr std::uint32_t COMMIT_AT_NEXT_RESET = 8;

// The direction an admin opcode's two low bits give (the kernel takes it from them too).
Transfer nvme_transfer(std::uint8_t opcode)
{
    // Identify, 0x06, ends in binary 10 and so reads from the device; Firmware Image Download,
    // 0x11, ends in 01 and writes to it.
    switch (opcode & 3) {
    case 0:
        return Transfer::none;
    case 1:
        return Transfer::to_device;
    case 2:
        return Transfer::from_device;
    default:
        refuse("opcode " + std::to_string(opcode) + " transfers data both ways, which the helper does not carry");
    }
}

void require_nvme_length(const NVME_PASS_THROUGH_CMD& command, std::uint64_t transferred, const char* what)
{
    // The comparison is in 64 bits, so a dword count whose byte length passes 32 bits cannot wrap
    // round to a small data_len and match it.
    if (command.data_len != transferred) {
        refuse(std::string("data_len ") + std::to_string(command.data_len) + " is not the " +
               std::to_string(transferred) + " bytes " + what + " transfers");
    }
}

Sorted nvme_action(const NVME_PASS_THROUGH_CMD& command, Transfer transfer)
{
    switch (command.opcode) {
    case nvme::VENDOR_READ_OPCODE:
    case nvme::VENDOR_WRITE_OPCODE:
    case nvme::VENDOR_CONTROL_OPCODE:
        // The drive goes by cdw10, so it is tied to data_len before the table is asked about that
        // length: a count of 1024 dwords requires 4096 bytes.
        require_nvme_length(command, std::uint64_t{command.cdw10} * 4, "its dword count (cdw10)");
        return vendor_action(NVME_VENDOR_RULES, transfer, command.cdw12 >> 16, command.data_len);
    case NVME_ADMIN_IDENTIFY: {
        require_nvme_length(command, IDENTIFY_BYTES, "Identify");
        // Two forms are sent: the controller's data (cdw10 1, no namespace) and that of namespace
        // 1 (cdw10 0). Another namespace or structure counts as destructive.
        const bool controller = command.cdw10 == 1 && command.nsid == 0;
        const bool name_space = command.cdw10 == 0 && command.nsid == 1;
        return controller || name_space ? sent(Action::read_drive) : NOT_SENT;
    }
    case GET_LOG_PAGE: {
        // The count is one less than the dwords moved, with its low half in the top of cdw10 and
        // its high half in the bottom of cdw11. With cdw10 0x007F0002 and cdw11 0 it is 127, so
        // 128 dwords or 512 bytes of log 2. The 64-bit one keeps the largest count from wrapping
        // to zero.
        const std::uint64_t dwords = (command.cdw10 >> 16 | (command.cdw11 & 0xFFFF) << 16) + std::uint64_t{1};
        require_nvme_length(command, dwords * 4, "Get Log Page (NUMD + 1 dwords)");
        return (command.cdw10 & 0xFF) == SMART_LOG ? sent(Action::read_drive) : NOT_SENT;
    }
    case NVME_DOWNLOAD_MICROCODE:
        // Also one less than the dwords sent: 1023 means 4096 bytes. The addition is done in 64
        // bits for the same reason as above.
        require_nvme_length(command, (std::uint64_t{command.cdw10} + 1) * 4, "Firmware Image Download (NUMD + 1)");
        return sent(Action::upgrade_firmware);
    case NVME_DOWNLOAD_MICROCODE_END:
        require_nvme_length(command, 0, "Firmware Commit");
        return command.cdw10 == COMMIT_AT_NEXT_RESET ? sent(Action::upgrade_firmware) : NOT_SENT;
    default:
        // The opcode alone tells that nothing is transferred, so a length can be checked even for
        // an unlisted command. How much an unlisted command with data moves is not known here.
        if (transfer == Transfer::none) {
            require_nvme_length(command, 0, "a command without data");
        }
        return NOT_SENT;
    }
}

// --- ATA -----------------------------------------------------------------------------------

constexpr std::uint16_t SMART_READ_DATA = 0xD0;
constexpr std::uint16_t DOWNLOAD_WITH_OFFSETS = 3;
constexpr std::uint32_t SECTOR = 512;

// Values of the protocol field in byte 1 of the block; the two PIO ones fix a direction, DMA does
// not.
enum AtaProtocol : std::uint8_t { NON_DATA = 3, PIO_IN = 4, PIO_OUT = 5, DMA = 6 };

struct AtaBlock {
    std::uint8_t command = 0;
    std::uint16_t feature = 0;
    Transfer transfer = Transfer::none;
    std::uint32_t length = 0;  // what the block says it transfers
};

// The fields of a 12- or 16-byte ATA PASS-THROUGH block, checked to describe one transfer of
// 512-byte sectors counted in its sector count (or none), in one direction.
AtaBlock ata_block_of(const std::uint8_t* cdb, std::size_t length)
{
    // The length is compared before the first byte is read, so an empty block is refused without
    // being touched.
    const bool long_block = length == CDB16GENERIC_LENGTH && cdb[0] == SCSIOP_ATA_PASSTHROUGH16;
    if (!long_block && !(length == CDB12GENERIC_LENGTH && cdb[0] == SCSIOP_ATA_PASSTHROUGH12)) {
        refuse("only ATA PASS-THROUGH command blocks of 12 or 16 bytes are carried");
    }
    // In byte 1, bit 0 is the extend flag and bits 1 to 4 are the protocol. Byte 2 says how the
    // transfer is counted and which way it goes. For example, 0x08 and 0x0E are PIO_IN, with a
    // length in the sector count, in 512-byte blocks, to the host; a count of 1 is then 512 bytes
    // from the device.
    const bool extend = long_block && (cdb[1] & 1) != 0;
    const std::uint8_t protocol = cdb[1] >> 1 & 0xF;
    const std::uint8_t flags = cdb[2];
    const int t_length = flags & 3;
    const bool counted_sectors = (flags & 0x04) != 0 && (flags & 0x10) == 0;  // BYT_BLOK, T_TYPE 512
    const bool to_host = (flags & 0x08) != 0;
    if ((cdb[1] & 0xE0) != 0 || (flags & 0xC0) != 0) {
        refuse("ATA PASS-THROUGH with multiple count or an off-line time is not carried");
    }
    AtaBlock block;
    block.command = long_block ? cdb[14] : cdb[9];
    // The high bytes of feature and count are used only with the extend flag; without it they are
    // left out of the checks. The 12-byte block has one byte for each.
    block.feature = static_cast<std::uint16_t>(long_block ? (extend ? cdb[3] << 8 : 0) | cdb[4] : cdb[3]);
    const std::uint32_t count = long_block ? (extend ? cdb[5] << 8 : 0) | cdb[6] : cdb[4];
    // Nothing is transferred, so the count and the direction bit are ignored and the block keeps
    // its defaults of no transfer and length zero.
    if (protocol == NON_DATA && t_length == 0) {
        return block;
    }
    const bool data_protocol = protocol == PIO_IN || protocol == PIO_OUT || protocol == DMA;
    // A count of zero is refused because ATA reads it as the largest count, not as no data.
    if (!data_protocol || t_length != 2 || !counted_sectors || count == 0) {
        refuse("an ATA PASS-THROUGH block transfers 512-byte sectors counted in its sector count (protocol " +
               std::to_string(protocol) + ", t_length " + std::to_string(t_length) + ", count " +
               std::to_string(count) + ")");
    }
    if ((protocol == PIO_IN && !to_host) || (protocol == PIO_OUT && to_host)) {
        refuse("the ATA protocol and the block's transfer direction disagree");
    }
    block.transfer = to_host ? Transfer::from_device : Transfer::to_device;
    // At most 65535 * 512 = 33553920 bytes, which fits in 32 bits.
    block.length = count * SECTOR;
    return block;
}

Transfer sg_transfer(const sg_io_hdr_t& header)
{
    switch (header.dxfer_direction) {
    case SG_DXFER_NONE:
        return Transfer::none;
    case SG_DXFER_TO_DEV:
        return Transfer::to_device;
    case SG_DXFER_FROM_DEV:
        return Transfer::from_device;
    default:
        // This includes the two-way direction of SG_IO.
        refuse("dxfer_direction " + std::to_string(header.dxfer_direction) + " is not carried");
    }
}

Sorted ata_action(const AtaBlock& block)
{
    switch (block.command) {
    case ATA_VENDOR_COMMAND:
        // The code comes from the high feature byte, so a block without the extend flag, or one of
        // 12 bytes, has code 0 here.
        return vendor_action(ATA_VENDOR_RULES, block.transfer, block.feature, block.length);
    case ATA_IDENTIFY_DEVICE:
        return block.transfer == IN && block.length == SECTOR ? sent(Action::read_drive) : NOT_SENT;
    case ATA_READ_SMART:
        return block.feature == SMART_READ_DATA && block.transfer == IN && block.length == SECTOR
                   ? sent(Action::read_drive)
                   : NOT_SENT;
    case ATA_DOWNLOAD_MICROCODE:
        // The lower bound needs no test, since a block with a direction carries at least one
        // sector.
        return block.feature == DOWNLOAD_WITH_OFFSETS && block.transfer == OUT && block.length <= 64 * KIB
                   ? sent(Action::upgrade_firmware)
                   : NOT_SENT;
    default:
        return NOT_SENT;
    }
}

}  // namespace

CommandRule nvme_command_rule(const NVME_PASS_THROUGH_CMD& command)
{
    // A metadata address would be taken as one in the helper's own process, where the caller's
    // pointer means nothing.
    if (command.metadata != 0 || command.metadata_len != 0) {
        refuse("admin commands with metadata are not carried");
    }
    if (command.flags != 0) {
        refuse("admin commands with flags are not carried");
    }
    if (command.data_len > MAX_TRANSFER_BYTES) {
        refuse("data_len " + std::to_string(command.data_len) + " is above the largest transfer (" +
               std::to_string(MAX_TRANSFER_BYTES) + " bytes)");
    }
    CommandRule rule;
    rule.transfer = nvme_transfer(command.opcode);
    const Sorted sorted = nvme_action(command, rule.transfer);
    rule.action = sorted.action;
    // The three vendor opcodes share one entry for time limits and are told apart there by the
    // upper half of cdw12, code and sub-command together.
    const bool vendor = command.opcode >= nvme::VENDOR_CONTROL_OPCODE && command.opcode <= nvme::VENDOR_READ_OPCODE;
    rule.time_limit =
        sorted.known ? nvme_time_limit(vendor ? NVME_VENDOR_COMMAND : command.opcode, vendor ? command.cdw12 >> 16 : 0)
                     : LONGEST_COMMAND;
    return rule;
}

CommandRule ata_command_rule(const sg_io_hdr_t& header, const std::uint8_t* cdb, std::size_t cdb_length)
{
    if (header.interface_id != 'S') {
        refuse("interface_id is not 'S'");
    }
    // With a scatter list, dxferp would point to a list of buffers, while the helper supplies a
    // single buffer.
    if (header.iovec_count != 0 || header.flags != 0) {
        refuse("scatter lists and SG_IO flags are not carried");
    }
    if (header.dxfer_len > MAX_TRANSFER_BYTES) {
        refuse("dxfer_len " + std::to_string(header.dxfer_len) + " is above the largest transfer (" +
               std::to_string(MAX_TRANSFER_BYTES) + " bytes)");
    }
    const AtaBlock block = ata_block_of(cdb, cdb_length);
    const Transfer transfer = sg_transfer(header);
    // The header tells the kernel what to move and the block tells the drive, so the two have to
    // agree in both direction and length.
    if (transfer != block.transfer || header.dxfer_len != block.length) {
        refuse("dxfer_len " + std::to_string(header.dxfer_len) + " and dxfer_direction " +
               std::to_string(header.dxfer_direction) + " are not the " + std::to_string(block.length) +
               " bytes the ATA block transfers in its direction");
    }
    CommandRule rule;
    rule.transfer = transfer;
    const Sorted sorted = ata_action(block);
    rule.action = sorted.action;
    rule.time_limit = sorted.known ? ata_time_limit(block.command, block.feature) : LONGEST_COMMAND;
    return rule;
}

std::uint32_t clamped_time_limit(std::uint32_t given, std::chrono::milliseconds limit)
{
    // Zero is passed on even when the caller gave a limit of its own, so such a command keeps the
    // kernel's default.
    if (limit.count() == 0) {
        return 0;
    }
    const auto most = static_cast<std::uint32_t>(limit.count());
    // With a limit of 1800000, a given 0 becomes 1800000, 5000 stays as it is and 4000000 is cut
    // to 1800000.
    return given == 0 ? most : std::min(given, most);
}

}  // namespace ondrel::helper
