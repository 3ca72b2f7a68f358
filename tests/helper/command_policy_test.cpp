// The helper's allow-list: each command the tool sends is sorted into its action by opcode,
// vendor code, sub-command and direction, anything else counts as destructive, and a record
// whose data length is not what the command itself transfers is refused. The records are built
// here field by field from the NVMe admin command and the SAT ATA PASS-THROUGH layouts, not by
// the tool's own encoders.
#include "helper/service/command_policy.h"
#include "helper/service/refusal.h"

#include "disk/disk_cmd.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace ondrel;
using namespace ondrel::helper;

namespace {

// The two low bits of an NVMe opcode give its data direction: 0xF0 ends in 00 (no data), 0xF1 in
// 01 (to the drive), 0xF2 in 10 (from the drive). The three values therefore cover each direction
// a vendor code can be sent in, and the mismatch rows below only swap one for another.
constexpr std::uint8_t VENDOR_CONTROL = 0xF0, VENDOR_WRITE = 0xF1, VENDOR_READ = 0xF2;

// Nothing here ties data_len to the count in cdw10, so a caller can build a record whose buffer
// and command disagree. The fields not set stay zero, flags and metadata_len among them, which the
// last checks of the NVMe test change one at a time.
NVME_PASS_THROUGH_CMD admin(std::uint8_t opcode, std::uint32_t data_len, std::uint32_t cdw10 = 0,
                            std::uint32_t nsid = 0)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = opcode;
    command.nsid = nsid;
    command.data_len = data_len;
    command.cdw10 = cdw10;
    return command;
}

// A vendor command: its length in dwords in cdw10, code and sub-command in cdw12 bits 31:16.
NVME_PASS_THROUGH_CMD vendor(std::uint8_t opcode, int code, int sub, std::uint32_t data_len)
{
    // The count is whole dwords, not less one as in Firmware Image Download: 4096 bytes give 1024,
    // and a command without data gives 0.
    NVME_PASS_THROUGH_CMD command = admin(opcode, data_len, data_len / 4);
    // Code 0x55 with sub-command 0 becomes 0x55000000; sub-command 3 would add 0x00030000.
    command.cdw12 = static_cast<std::uint32_t>(code << 24 | sub << 16);
    return command;
}

// Get Log Page: log id in cdw10 bits 7:0, NUMDL in 31:16, NUMDU in cdw11 15:0.
NVME_PASS_THROUGH_CMD log_page(std::uint8_t log, std::uint32_t dwords, std::uint32_t data_len)
{
    // The log page count is stored less one, so 1024 dwords become 0x3FF and, for log 2, cdw10 is
    // 0x03FF0002. dwords must be at least 1, as 0 would wrap to the largest count. data_len is
    // given separately so that a record can ask for more than its buffer holds.
    NVME_PASS_THROUGH_CMD command = admin(0x02, data_len, log | ((dwords - 1) & 0xFFFF) << 16, 0xFFFFFFFF);
    // The upper half of the count is nonzero only above 65536 dwords. The 256 KiB row, with
    // exactly 65536, still fits in NUMDL as 0xFFFF.
    command.cdw11 = (dwords - 1) >> 16;
    return command;
}

// The direction as the host sees it: IN is from the drive, OUT is to it. The block and the sg
// header each get their own, so a row can make the two contradict each other.
enum Direction { NO_DATA, IN, OUT };

// ATA PASS-THROUGH(16) (SAT): protocol in byte 1 bits 4:1 with EXTEND, byte 2 T_DIR, BYT_BLOK and
// T_LENGTH 2 (the sector count), 16-bit feature and count, the command in byte 14.
std::vector<std::uint8_t> ata16(std::uint8_t command, std::uint16_t feature, Direction direction, std::uint16_t count,
                                bool dma = true)
{
    // SAT protocol numbers: 3 is non-data, 4 PIO in, 5 PIO out and 6 DMA. DMA has one number for
    // both ways, so there only T_DIR in the flags tells the direction.
    const std::uint8_t protocol = direction == NO_DATA ? 3 : (dma ? 6 : (direction == IN ? 4 : 5));
    // 0x2E is CK_COND, T_DIR, BYT_BLOK and T_LENGTH 2; 0x26 is the same without T_DIR, so data
    // goes to the drive. 0x20 leaves CK_COND alone: no transfer, but the ATA registers come back
    // in the sense data, which a command answering in registers needs.
    const std::uint8_t flags = direction == NO_DATA ? 0x20 : static_cast<std::uint8_t>(direction == IN ? 0x2E : 0x26);
    // The 16-bit values go high byte first. A count of 2048 is stored as 0x08, 0x00 and means 2048
    // * 512 = 1 MiB, the length the event-log row gives its header.
    return {0x85,
            static_cast<std::uint8_t>(protocol << 1 | 1),
            flags,
            static_cast<std::uint8_t>(feature >> 8),
            static_cast<std::uint8_t>(feature),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            0,
            0,
            0,
            0,
            0,
            0,
            0xE0,
            command,
            0};
}

// ATA PASS-THROUGH(12): 8-bit feature and count, the command in byte 9.
std::vector<std::uint8_t> ata12(std::uint8_t command, std::uint8_t feature, Direction direction, std::uint8_t count)
{
    // The short block is built with PIO protocols only, and without EXTEND, since it has no room
    // for the 16-bit feature and count.
    const std::uint8_t protocol = direction == NO_DATA ? 3 : (direction == IN ? 4 : 5);
    const std::uint8_t flags = direction == NO_DATA ? 0x20 : static_cast<std::uint8_t>(direction == IN ? 0x2E : 0x26);
    // A count of 128 stands for 65536 bytes, as in the DOWNLOAD MICROCODE row with offsets.
    return {0xA1, static_cast<std::uint8_t>(protocol << 1), flags, feature, count, 0, 0, 0, 0, command, 0, 0};
}

// Builds only the header. cdb_length has to be 12 when the row uses ata12, or cmd_len would
// contradict the block and the row would be refused for the wrong reason. The data and block
// pointers stay null because the rule receives the block as a separate argument.
sg_io_hdr_t sg_request(Direction direction, unsigned int length, std::size_t cdb_length = 16)
{
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = direction == IN ? SG_DXFER_FROM_DEV : direction == OUT ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
    header.cmd_len = static_cast<unsigned char>(cdb_length);
    header.mx_sb_len = 32;
    header.dxfer_len = length;
    return header;
}

std::uint16_t feature(int code, int sub)
{
    // ata16 then puts the vendor code in byte 3 and the sub-command in byte 4: code 0x77 with
    // sub-command 0 gives 0x7700.
    return static_cast<std::uint16_t>(code << 8 | sub);
}

// The action, or nothing when the record is refused.
std::optional<Action> nvme_sorted(const NVME_PASS_THROUGH_CMD& command)
{
    try {
        // Only Refusal is turned into an empty result. An exception of another type leaves the
        // function and fails the test, so it cannot pass for a refusal.
        return nvme_command_rule(command).action;
    } catch (const Refusal&) {
        return std::nullopt;
    }
}

std::optional<Action> ata_sorted(const sg_io_hdr_t& header, const std::vector<std::uint8_t>& cdb)
{
    // The block's real size is passed beside the header, whose cmd_len states it a second time.
    try {
        return ata_command_rule(header, cdb.data(), cdb.size()).action;
    } catch (const Refusal&) {
        return std::nullopt;
    }
}

constexpr auto READ = Action::read_drive;
constexpr auto UPGRADE = Action::upgrade_firmware;
constexpr auto DESTRUCTIVE = Action::destructive;
// Refused is not the same as destructive. A destructive command has an action that can be granted,
// while a refused record has none. It is a typed optional so that it compares directly with what
// the two sorting helpers return.
const std::optional<Action> REFUSED = std::nullopt;

}  // namespace

// The table runs from records that are sorted to records that are refused. An unknown but
// consistent command must come out as DESTRUCTIVE; a record whose lengths contradict each other,
// or do not suit a known code, must come out as REFUSED. A new command in the policy needs a row
// here for its action, and ideally one with a neighbouring sub-command or the wrong direction.
TEST(CommandPolicy, NvmeCommandsAreSortedByOpcodeCodeSubCommandAndDirection)
{
    struct Case {
        const char* what;
        NVME_PASS_THROUGH_CMD command;
        std::optional<Action> sorted;
    };
    // The commit action sits in cdw10 bits 5:3, so 8 is action 1, which waits for the next reset,
    // and 3 << 3 = 24 is action 3, which activates at once. Opcode and slot are equal, so only
    // these bits can separate UPGRADE from DESTRUCTIVE.
    auto commit = admin(0x10, 0, 8);
    auto activate_now = admin(0x10, 0, 3 << 3);
    // In the refused rows the numbers matter. A firmware piece with cdw10 1023 moves (1023 + 1) *
    // 4 = 4096 bytes, so 512 is too short. A vendor read of 1024 dwords moves 4096 bytes, not
    // 8192. The last row has a matching dword count and fails on size alone, being 4096 bytes
    // above 1 MiB. Opcode 0x03 ends in 11, which means both directions.
    const std::vector<Case> cases = {
        {"Identify controller", admin(0x06, 4096, 1), READ},
        {"Identify namespace", admin(0x06, 4096, 0, 1), READ},
        {"Identify of a list the tool does not ask", admin(0x06, 4096, 2), DESTRUCTIVE},
        {"the SMART log", log_page(2, 1024, 4096), READ},
        {"another log page", log_page(3, 128, 512), DESTRUCTIVE},
        {"a firmware image piece", admin(0x11, 4096, 1023), UPGRADE},
        {"Firmware Commit at the next reset", commit, UPGRADE},
        {"Firmware Commit activating at once", activate_now, DESTRUCTIVE},
        {"Format NVM", admin(0x80, 0), DESTRUCTIVE},
        {"the unlock challenge", vendor(VENDOR_READ, NVME_VU_PLAIN_TEXT_VERFIY, 0, 4096), READ},
        {"the unlock answer", vendor(VENDOR_WRITE, NVME_VU_CIPHER_TEXT_VERIFY, 0, 65536), READ},
        {"the relock", vendor(VENDOR_WRITE, NVME_VU_CIPHER_TEXT_VERIFY, 0, 4096), READ},
        {"the K8 bad-block count", vendor(VENDOR_READ, NVME_VU_GET_BBT, 3, 4096), READ},
        {"an event-log table of no entries", vendor(VENDOR_READ, NVME_VU_EVENT_LOG, 0, 0), READ},
        {"a panic-log piece", vendor(VENDOR_READ, NVME_VU_PANIC_INFO, 1, 65536), READ},
        {"the product version write", vendor(VENDOR_WRITE, NVME_VU_SET_DEVICE_INFO, 0, 4096), UPGRADE},
        {"the vendor reboot", vendor(VENDOR_CONTROL, NVME_VU_REBOOT, 0, 0), UPGRADE},
        {"a low-level format keeping the bad blocks", vendor(VENDOR_CONTROL, NVME_VU_LOW_LEVEL_FORMAT, 1, 0),
         DESTRUCTIVE},
        {"deleting the user firmware", vendor(VENDOR_CONTROL, NVME_VU_DELETE_FILE, 0, 0), DESTRUCTIVE},
        {"a vendor code the tool does not send", vendor(VENDOR_READ, 0x55, 0, 4096), DESTRUCTIVE},
        {"a vendor write carrying a read code", vendor(VENDOR_WRITE, NVME_VU_GET_DEVICE_INFO, 3, 4096), DESTRUCTIVE},
        {"a vendor control carrying a read code", vendor(VENDOR_CONTROL, NVME_VU_PLAIN_TEXT_VERFIY, 0, 0), DESTRUCTIVE},
        {"a vendor read carrying the write code", vendor(VENDOR_READ, NVME_VU_SET_DEVICE_INFO, 0, 4096), DESTRUCTIVE},
        {"a sub-command the tool does not send", vendor(VENDOR_READ, NVME_VU_GET_DEVICE_INFO, 5, 4096), DESTRUCTIVE},
        {"Identify into 16 bytes", admin(0x06, 16, 1), REFUSED},
        {"Identify into no buffer", admin(0x06, 0, 1), REFUSED},
        {"256 KiB of a log page into 512 bytes", log_page(2, 65536, 512), REFUSED},
        {"a vendor read longer than its dword count", admin(VENDOR_READ, 8192, 1024), REFUSED},
        {"a sent code with a length it is never sent with", vendor(VENDOR_READ, NVME_VU_GET_BBT, 3, 8192), REFUSED},
        {"a firmware piece shorter than its count", admin(0x11, 512, 1023), REFUSED},
        {"a command without data given a buffer", admin(0x80, 4096, 0), REFUSED},
        {"an opcode that transfers both ways", admin(0x03, 4096, 1024), REFUSED},
        {"a transfer above the largest", vendor(VENDOR_READ, 0x55, 0, (1u << 20) + 4096), REFUSED},
    };
    // The checks go on after a mismatch, so one run reports each wrong row by its text.
    for (const Case& c : cases) {
        EXPECT_EQ(nvme_sorted(c.command), c.sorted) << c.what;
    }

    // Both records start from the Identify controller command that the table accepts, so the one
    // changed field is the only possible cause of the refusal.
    auto with_metadata = admin(0x06, 4096, 1);
    with_metadata.metadata_len = 64;
    auto with_flags = admin(0x06, 4096, 1);
    with_flags.flags = 1;
    EXPECT_EQ(nvme_sorted(with_metadata), REFUSED);
    EXPECT_EQ(nvme_sorted(with_flags), REFUSED);
}

// An ATA request states its transfer twice, in the sg header and in the block, and both must agree
// on direction and on sector count * 512. Only then do the command, feature and direction choose
// the action.
TEST(CommandPolicy, AtaCommandsAreSortedByTheBlockAndMustTransferTheirSectorCount)
{
    struct Case {
        const char* what;
        sg_io_hdr_t header;
        std::vector<std::uint8_t> cdb;
        std::optional<Action> sorted;
    };
    // The SCSI WRITE(16) row asks for one block and has a 512-byte buffer, so its lengths agree
    // and its opcode is what gets it refused. The vendor data-out rows also agree with themselves,
    // hence DESTRUCTIVE, whereas IDENTIFY with a header that sends is REFUSED.
    const std::vector<Case> cases = {
        {"IDENTIFY DEVICE", sg_request(IN, 512, 12), ata12(ATA_IDENTIFY_DEVICE, 0, IN, 1), READ},
        {"SMART READ DATA", sg_request(IN, 512, 12), ata12(ATA_READ_SMART, 0xD0, IN, 1), READ},
        {"SMART with another feature", sg_request(IN, 512, 12), ata12(ATA_READ_SMART, 0xD5, IN, 1), DESTRUCTIVE},
        {"DOWNLOAD MICROCODE with offsets", sg_request(OUT, 65536, 12), ata12(ATA_DOWNLOAD_MICROCODE, 3, OUT, 128),
         UPGRADE},
        {"DOWNLOAD MICROCODE activating at once", sg_request(OUT, 512, 12), ata12(ATA_DOWNLOAD_MICROCODE, 7, OUT, 1),
         DESTRUCTIVE},
        {"the unlock challenge", sg_request(IN, 512), ata16(0xFF, feature(ATA_VU_PLAIN_TEXT_VERFIY, 0), IN, 1), READ},
        {"the unlock answer", sg_request(OUT, 512), ata16(0xFF, feature(ATA_VU_CIPHER_TEXT_VERIFY, 0), OUT, 1), READ},
        {"the event-log table", sg_request(IN, 1u << 20), ata16(0xFF, feature(ATA_VU_EVENT_LOG, 0), IN, 2048), READ},
        {"a PEC value in the registers", sg_request(NO_DATA, 0),
         ata16(0xFF, feature(ATA_VU_GET_PEC_VALUE, 8), NO_DATA, 0), READ},
        {"the loader image burn", sg_request(OUT, 65536), ata16(0xFF, feature(ATA_VU_BURN_FIRMWARE, 1), OUT, 128),
         UPGRADE},
        {"the vendor format", sg_request(NO_DATA, 0), ata16(0xFF, feature(ATA_VU_LOW_LEVEL_FORMAT, 0), NO_DATA, 0),
         DESTRUCTIVE},
        {"erasing the user area", sg_request(NO_DATA, 0), ata16(0xFF, feature(ATA_VU_DELETE_FILE, 3), NO_DATA, 0),
         DESTRUCTIVE},
        {"WRITE SECTORS", sg_request(OUT, 512, 12), ata12(0x30, 0, OUT, 1), DESTRUCTIVE},
        {"a vendor data-out carrying a read code", sg_request(OUT, 512),
         ata16(0xFF, feature(ATA_VU_READ_MEM, 0), OUT, 1), DESTRUCTIVE},
        {"a vendor data-out carrying the unlock challenge code", sg_request(OUT, 512),
         ata16(0xFF, feature(ATA_VU_PLAIN_TEXT_VERFIY, 0), OUT, 1), DESTRUCTIVE},
        {"a vendor code the tool does not send", sg_request(IN, 512), ata16(0xFF, feature(0x77, 0), IN, 1),
         DESTRUCTIVE},
        {"IDENTIFY DEVICE into 16 bytes", sg_request(IN, 16, 12), ata12(ATA_IDENTIFY_DEVICE, 0, IN, 1), REFUSED},
        {"a block reading into a buffer sent to the drive", sg_request(OUT, 512, 12),
         ata12(ATA_IDENTIFY_DEVICE, 0, IN, 1), REFUSED},
        {"a sector count of 0 with data", sg_request(IN, 512), ata16(0xFF, feature(ATA_VU_EVENT_LOG, 0), IN, 0),
         REFUSED},
        {"a sent code with a length it is never sent with", sg_request(IN, 1024),
         ata16(0xFF, feature(ATA_VU_PLAIN_TEXT_VERFIY, 0), IN, 2), REFUSED},
        {"a SCSI WRITE(16) block", sg_request(OUT, 512), {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, REFUSED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ata_sorted(c.header, c.cdb), c.sorted) << c.what;
    }

    // A count of 512 bytes would match the 512-byte header, yet the block is refused: only counts
    // in sectors are accepted.
    auto lengths_in_bytes = ata16(0xFF, feature(ATA_VU_PLAIN_TEXT_VERFIY, 0), IN, 512);
    lengths_in_bytes[2] = 0x2A;  // BYT_BLOK 0: the count is a byte count
    // With a nonzero iovec_count the sg driver takes the data pointer as a list of buffers instead
    // of one buffer.
    auto scatter = sg_request(IN, 512);
    scatter.iovec_count = 2;
    auto other_interface = sg_request(IN, 512);
    other_interface.interface_id = 'Q';
    // The table accepts this block with an unchanged header, so the last two refusals come from
    // the header.
    const auto challenge = ata16(0xFF, feature(ATA_VU_PLAIN_TEXT_VERFIY, 0), IN, 1);
    EXPECT_EQ(ata_sorted(sg_request(IN, 512), lengths_in_bytes), REFUSED);
    EXPECT_EQ(ata_sorted(scatter, challenge), REFUSED);
    EXPECT_EQ(ata_sorted(other_interface, challenge), REFUSED);
}

TEST(CommandPolicy, TimeLimitsAreHeldToTheToolsOwn)
{
    // Identify keeps the kernel's default; a format may run 30 minutes, no more; a command the
    // tool does not send, at most as long as the longest it does.
    EXPECT_EQ(nvme_command_rule(admin(0x06, 4096, 1)).time_limit.count(), 0);
    EXPECT_EQ(nvme_command_rule(vendor(VENDOR_CONTROL, NVME_VU_LOW_LEVEL_FORMAT, 0, 0)).time_limit,
              std::chrono::minutes(30));
    // Format NVM is not a command the tool sends, so it gets the general ceiling and not the
    // vendor format's limit.
    EXPECT_EQ(nvme_command_rule(admin(0x80, 0)).time_limit, LONGEST_COMMAND);
    EXPECT_EQ(ata_command_rule(sg_request(IN, 512, 12), ata12(ATA_IDENTIFY_DEVICE, 0, IN, 1).data(), 12).time_limit,
              std::chrono::seconds(5));

    // The first argument is the caller's limit in milliseconds, the second the rule's. The caller
    // can shorten the rule's limit but not lengthen it, and 0 counts as not given.
    EXPECT_EQ(clamped_time_limit(0, std::chrono::seconds(5)), 5000u) << "none given: the tool's";
    EXPECT_EQ(clamped_time_limit(86400000, std::chrono::seconds(5)), 5000u) << "a day: the tool's";
    EXPECT_EQ(clamped_time_limit(1000, std::chrono::seconds(5)), 1000u) << "shorter: kept";
    // A rule limit of 0 is not a ceiling of nothing: it is passed on as 0 whatever the caller
    // asks.
    EXPECT_EQ(clamped_time_limit(86400000, std::chrono::milliseconds(0)), 0u) << "the kernel's default";
}
