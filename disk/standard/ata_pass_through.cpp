/*
 * Translates one ATA command into a SCSI pass-through block and translates the returned sense
 * bytes back into a result code and registers. The flags choose the direction, the protocol and
 * the 12-byte or 16-byte form. Callers should run check_buffer before build_block, which does not
 * itself refuse a short buffer. After the command, the result and the registers are decoded
 * separately from the same sense bytes, so either can be asked for first.
 */
#include "disk/standard/ata_pass_through.h"

#include "disk/command_time_limits.h"
#include "disk/disk_cmd.h"
#include "disk/errors.h"
#include "disk/standard/ata_sense.h"

#include <string>

namespace ondrel::scsi {

namespace {
std::uint8_t byte_of(std::uint64_t value, int shift)
{
    return static_cast<std::uint8_t>((value >> shift) & 0xFF);
}

struct Protocol {
    AtaDataDirection direction;
    std::uint8_t protocol_byte;
    std::uint8_t transfer_byte;
};

// Data-in wins if both direction flags are set, and the DMA flag has no effect without a
// direction. The protocol number sits one bit up, leaving bit 0 free for the 48-bit mark. Bit 5 of
// each transfer byte asks for the registers even on success, which result_of relies on: without
// registers it reports -1.
Protocol protocol_for(int flag)
{
    const bool dma = (flag & ATA_FLAGS_USE_DMA) != 0;
    if ((flag & ATA_FLAGS_DATA_IN) != 0) {
        return {AtaDataDirection::from_device, static_cast<std::uint8_t>(dma ? 0x0C : 0x08), 0x2E};
    }
    if ((flag & ATA_FLAGS_DATA_OUT) != 0) {
        return {AtaDataDirection::to_device, static_cast<std::uint8_t>(dma ? 0x0C : 0x0A), 0x26};
    }
    return {AtaDataDirection::none, 0x06, 0x2C};
}
}  // namespace

AtaPassThroughBlock build_block(int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, std::size_t buffer_size,
                                int flag)
{
    AtaPassThroughBlock block;
    // Whole sectors only: a 1000-byte buffer gives one sector and a transfer length of 512.
    const std::uint64_t sectors = buffer_size / 512;
    const Protocol protocol = protocol_for(flag);
    block.direction = protocol.direction;
    block.dxfer_len = static_cast<unsigned int>(sectors * 512);
    block.timeout_ms = static_cast<unsigned int>(ata_time_limit(cmd, feature).count());
    auto& cdb = block.cdb;
    if ((flag & ATA_FLAGS_48BIT_COMMAND) != 0) {
        block.cmd_len = CDB16GENERIC_LENGTH;
        // Each register pair is sent high byte first, so the LBA bytes interleave: bits 24-31 come
        // before bits 0-7, and so on. Setting bit 0 of the protocol byte marks the command as
        // 48-bit.
        cdb = {SCSIOP_ATA_PASSTHROUGH16,
               static_cast<std::uint8_t>(protocol.protocol_byte | 1),
               protocol.transfer_byte,
               byte_of(feature, 8),
               byte_of(feature, 0),
               byte_of(sectors, 8),
               byte_of(sectors, 0),
               byte_of(lba, 24),
               byte_of(lba, 0),
               byte_of(lba, 32),
               byte_of(lba, 8),
               byte_of(lba, 40),
               byte_of(lba, 16),
               static_cast<std::uint8_t>(devhead & 0xFF),
               static_cast<std::uint8_t>(cmd & 0xFF),
               0};
    } else {
        block.cmd_len = CDB12GENERIC_LENGTH;
        // This form has one byte each for feature and count, so 256 sectors are sent as 0. LBA
        // bits 24-27 replace the low half of the device byte: devhead 0xE0 with LBA 0x1234567
        // gives 0xE1. The trailing zeros fill the array beyond the 12 bytes that cmd_len
        // announces.
        cdb = {SCSIOP_ATA_PASSTHROUGH12,
               protocol.protocol_byte,
               protocol.transfer_byte,
               byte_of(feature, 0),
               byte_of(sectors, 0),
               byte_of(lba, 0),
               byte_of(lba, 8),
               byte_of(lba, 16),
               static_cast<std::uint8_t>((devhead & 0xF0) | ((lba >> 24) & 0x0F)),
               static_cast<std::uint8_t>(cmd & 0xFF),
               0,
               0,
               0,
               0,
               0,
               0};
    }
    return block;
}

int result_from_sense(const std::array<std::uint8_t, SPT_SENSE_LENGTH>& sense)
{
    return result_of(decode_ata_sense(sense.data(), sense.size()));
}

// Overwrites the whole taskfile, even when the sense data holds no registers.
void copy_registers(const std::array<std::uint8_t, SPT_SENSE_LENGTH>& sense, ATA_TASKFILE& taskfile)
{
    fill_taskfile(decode_ata_sense(sense.data(), sense.size()), taskfile);
}

// An absent buffer passes, since commands without data have none. A size that is not a multiple of
// 512 passes too, as long as it holds one sector.
void check_buffer(Buffer buf)
{
    if (buf.present() && buf.size() < 512) {
        throw report_tool_error("ATA data buffer of " + std::to_string(buf.size()) +
                                " bytes is shorter than one 512-byte sector");
    }
}

}  // namespace ondrel::scsi
