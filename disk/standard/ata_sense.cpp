/*
 * Reads raw sense bytes into one AtaSense, from which the result code, the register copy and the
 * message text are all derived. The response code selects the descriptor or the fixed parser, and
 * each parser sets `registers` only after its length checks pass. Input that is missing, too short
 * or of an unknown format is not an error here: the flags stay false, which later gives -1, zeroed
 * registers or a plain message.
 */
#include "disk/standard/ata_sense.h"

#include "disk/standard/ata_taskfile.h"

#include <algorithm>

namespace ondrel::scsi {

namespace {
constexpr std::size_t DESCRIPTOR_LIST_START = 8;
constexpr std::size_t ATA_STATUS_RETURN_LENGTH = 14;
// Fixed format keeps its two additional sense bytes at 12 and 13, so anything shorter can't be
// read.
constexpr std::size_t FIXED_MINIMUM_LENGTH = 14;

// Byte positions of the ATA registers in fixed-format sense data.
struct FixedLayout {
    std::size_t error, status, device, count, flags, lba_low, lba_mid, lba_high;
};
constexpr FixedLayout SAT_LAYOUT{3, 4, 5, 6, 8, 9, 10, 11};
constexpr FixedLayout SHIFTED_LAYOUT{8, 9, 10, 11, 16, 17, 18, 19};

void decode_descriptor_list(const std::uint8_t* sense, std::size_t length, AtaSense& decoded)
{
    if (length < DESCRIPTOR_LIST_START) {
        return;
    }
    // Byte 7 tells how many bytes follow the header. The smaller of that and the real length is
    // used, so a large value can't lead to reads past the buffer.
    const std::size_t end = std::min(length, DESCRIPTOR_LIST_START + sense[7]);
    for (std::size_t at = DESCRIPTOR_LIST_START; at + 2 <= end;) {
        // The length byte excludes the two header bytes. Adding them also guarantees progress when
        // it is 0. With byte 7 equal to 14, the list ends at 22, and one 14-byte descriptor at 8
        // just fits.
        const std::size_t size = 2 + static_cast<std::size_t>(sense[at + 1]);
        if (sense[at] == ATA_STATUS_RETURN_DESCRIPTOR && size >= ATA_STATUS_RETURN_LENGTH &&
            at + ATA_STATUS_RETURN_LENGTH <= end) {
            const std::uint8_t* d = sense + at;
            decoded.registers = true;
            decoded.extend = (d[2] & 1) != 0;
            decoded.error = d[3];
            decoded.count = static_cast<std::uint16_t>(d[4] << 8 | d[5]);
            // High and low LBA bytes alternate in the descriptor: d[7], d[9] and d[11] are the low
            // three, d[6], d[8] and d[10] the high three. With d[7] = 0x56, d[6] = 0x12 and the
            // others 0, the LBA is 0x12000056.
            decoded.lba = static_cast<std::uint64_t>(d[7]) | static_cast<std::uint64_t>(d[9]) << 8 |
                          static_cast<std::uint64_t>(d[11]) << 16 | static_cast<std::uint64_t>(d[6]) << 24 |
                          static_cast<std::uint64_t>(d[8]) << 32 | static_cast<std::uint64_t>(d[10]) << 40;
            decoded.device = d[12];
            decoded.status = d[13];
            return;
        }
        at += size;
    }
}

void decode_fixed_registers(const std::uint8_t* sense, std::size_t length, AtaSense& decoded)
{
    const bool valid = (sense[0] & 0x80) != 0;
    const FixedLayout& at = valid ? SAT_LAYOUT : SHIFTED_LAYOUT;
    // lba_high is the largest position in both layouts, so this one check covers every read below.
    // An 18-byte buffer is enough for the first layout but not for the second, which needs 20.
    if (length <= at.lba_high) {
        return;
    }
    decoded.registers = true;
    decoded.extend = (sense[at.flags] & 0x80) != 0;
    decoded.error = sense[at.error];
    decoded.status = sense[at.status];
    decoded.device = sense[at.device];
    decoded.count = sense[at.count];
    decoded.lba = static_cast<std::uint64_t>(sense[at.lba_low]) | static_cast<std::uint64_t>(sense[at.lba_mid]) << 8 |
                  static_cast<std::uint64_t>(sense[at.lba_high]) << 16;
}
}  // namespace

AtaSense decode_ata_sense(const std::uint8_t* sense, std::size_t length)
{
    AtaSense decoded;
    if (sense == nullptr || length < 4) {
        return decoded;
    }
    // Removes the VALID bit so that 0xF0 and 0x70 are both taken as fixed format. The fixed parser
    // looks at that bit again to pick its layout.
    const std::uint8_t response = sense[0] & 0x7F;
    if (response == 0x72 || response == 0x73) {
        decoded.present = true;
        decoded.descriptor = true;
        decoded.sense_key = sense[1] & 0x0F;
        decoded.asc = sense[2];
        decoded.ascq = sense[3];
        decode_descriptor_list(sense, length, decoded);
    } else if ((response == 0x70 || response == 0x71) && length >= FIXED_MINIMUM_LENGTH) {
        decoded.present = true;
        decoded.sense_key = sense[2] & 0x0F;
        decoded.asc = sense[12];
        decoded.ascq = sense[13];
        decode_fixed_registers(sense, length, decoded);
    }
    return decoded;
}

int result_of(const AtaSense& sense)
{
    if (!sense.present || !sense.registers) {
        return -1;
    }
    // Must come before the sense key test: a rejected command usually carries a failing key too
    // and would otherwise end as -1. Status 0x51 gives -2 whatever the key, while 0x50 with a
    // recovered-error key gives 0 and 0x58, with DRQ set, gives -1.
    if ((sense.status & (ATA_STATUS_ERR | ATA_STATUS_DF)) != 0) {
        return -2;
    }
    const bool completed_key = sense.sense_key == SENSE_KEY_NO_SENSE || sense.sense_key == SENSE_KEY_RECOVERED_ERROR;
    const bool settled = (sense.status & (ATA_STATUS_BSY | ATA_STATUS_DRQ)) == 0;
    return completed_key && settled ? 0 : -1;
}

void fill_taskfile(const AtaSense& sense, ATA_TASKFILE& taskfile)
{
    // Cleared first so that values from an earlier command can't be taken for this one's.
    taskfile = ATA_TASKFILE{};
    if (!sense.registers) {
        return;
    }
    taskfile.feature = sense.error;
    taskfile.scnt = sense.count;
    taskfile.command = sense.status;
    taskfile.device = sense.device;
    taskfile.lbal = static_cast<std::uint8_t>(sense.lba);
    taskfile.lbam = static_cast<std::uint8_t>(sense.lba >> 8);
    taskfile.lbah = static_cast<std::uint8_t>(sense.lba >> 16);
    // These three stay 0 for fixed format, whose decoded LBA has only 24 bits.
    taskfile.prelbal = static_cast<std::uint8_t>(sense.lba >> 24);
    taskfile.prelbam = static_cast<std::uint8_t>(sense.lba >> 32);
    taskfile.prelbah = static_cast<std::uint8_t>(sense.lba >> 40);
}

std::string describe_sense(const AtaSense& sense)
{
    // Prints exactly two digits, so 4 becomes "0x04". Bits above the low eight are dropped, which
    // suits the one-byte fields passed here.
    const auto hex = [](unsigned value) {
        static const char digits[] = "0123456789abcdef";
        return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
    };
    if (!sense.present) {
        return "no sense data";
    }
    if (!sense.registers) {
        return "sense key " + hex(sense.sense_key) + ", no ATA registers";
    }
    return "status " + hex(sense.status) + ", error " + hex(sense.error) + ", sense key " + hex(sense.sense_key);
}

}  // namespace ondrel::scsi
