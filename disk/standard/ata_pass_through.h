#pragma once
// Module `scsi`: one ATA command as the ATA PASS-THROUGH command of the SCSI / ATA translation,
// whatever carries it to the drive: the command block, the transfer it describes, the size of
// the sense buffer it answers with, and the result and registers read from that buffer.

#include "disk/platform/buffer.h"
#include "disk/standard/ata_taskfile.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondrel {

constexpr int SPT_SENSE_LENGTH = 32;
constexpr int CDB12GENERIC_LENGTH = 12;
constexpr int CDB16GENERIC_LENGTH = 16;
constexpr std::uint8_t SCSIOP_ATA_PASSTHROUGH12 = 0xA1;
constexpr std::uint8_t SCSIOP_ATA_PASSTHROUGH16 = 0x85;

namespace scsi {

// Which way a command's data goes.
enum class AtaDataDirection { none, to_device, from_device };

// The command block one call produces and the transfer that goes with it.
struct AtaPassThroughBlock {
    std::array<std::uint8_t, CDB16GENERIC_LENGTH> cdb{};
    std::uint8_t cmd_len = 0;
    AtaDataDirection direction = AtaDataDirection::none;
    unsigned int dxfer_len = 0;
    unsigned int timeout_ms = 0;  // the command's own limit (disk/command_time_limits.h)
};

AtaPassThroughBlock build_block(int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, std::size_t buffer_size,
                                int flag);

// The result of a command from its sense data (rules in ata_sense.h): 0, -1 or -2.
int result_from_sense(const std::array<std::uint8_t, SPT_SENSE_LENGTH>& sense);
void copy_registers(const std::array<std::uint8_t, SPT_SENSE_LENGTH>& sense, ATA_TASKFILE& taskfile);

// A data buffer shorter than one sector would go out with a sector count of 0, which the drive
// reads as 256 (28-bit) or 65536 (48-bit) sectors; it is refused before anything is sent.
void check_buffer(Buffer buf);

}  // namespace scsi
}  // namespace ondrel
