#pragma once
// Module `scsi`: one ATA command wrapped in an ATA PASS-THROUGH block of the SCSI / ATA
// translation and issued with SG_IO on a SCSI-generic node.

#include "disk/platform/buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <scsi/sg.h>
#include <string>

namespace ondrel {

static_assert(sizeof(sg_io_hdr_t) == 88);
static_assert(offsetof(sg_io_hdr_t, interface_id) == 0);
static_assert(offsetof(sg_io_hdr_t, dxfer_direction) == 4);
static_assert(offsetof(sg_io_hdr_t, cmd_len) == 8);
static_assert(offsetof(sg_io_hdr_t, mx_sb_len) == 9);
static_assert(offsetof(sg_io_hdr_t, iovec_count) == 10);
static_assert(offsetof(sg_io_hdr_t, dxfer_len) == 12);
static_assert(offsetof(sg_io_hdr_t, dxferp) == 16);
static_assert(offsetof(sg_io_hdr_t, cmdp) == 24);
static_assert(offsetof(sg_io_hdr_t, sbp) == 32);
static_assert(offsetof(sg_io_hdr_t, timeout) == 40);
static_assert(offsetof(sg_io_hdr_t, flags) == 44);
static_assert(offsetof(sg_io_hdr_t, pack_id) == 48);
static_assert(offsetof(sg_io_hdr_t, usr_ptr) == 56);
static_assert(offsetof(sg_io_hdr_t, status) == 64);
static_assert(offsetof(sg_io_hdr_t, masked_status) == 65);
static_assert(offsetof(sg_io_hdr_t, msg_status) == 66);
static_assert(offsetof(sg_io_hdr_t, sb_len_wr) == 67);
static_assert(offsetof(sg_io_hdr_t, host_status) == 68);
static_assert(offsetof(sg_io_hdr_t, driver_status) == 70);
static_assert(offsetof(sg_io_hdr_t, resid) == 72);
static_assert(offsetof(sg_io_hdr_t, duration) == 76);
static_assert(offsetof(sg_io_hdr_t, info) == 80);
static_assert(SG_IO == 0x2285);
static_assert(SG_DXFER_NONE == -1 && SG_DXFER_TO_DEV == -2 && SG_DXFER_FROM_DEV == -3);

constexpr int SPT_SENSE_LENGTH = 32;
constexpr int CDB12GENERIC_LENGTH = 12;
constexpr int CDB16GENERIC_LENGTH = 16;
constexpr std::uint8_t SCSIOP_ATA_PASSTHROUGH12 = 0xA1;
constexpr std::uint8_t SCSIOP_ATA_PASSTHROUGH16 = 0x85;

// The ATA registers a command returned.
struct ATA_TASKFILE {
    std::uint16_t feature = 0;
    std::uint16_t scnt = 0;
    std::uint8_t command = 0;
    std::uint8_t device = 0;
    std::uint8_t lbal = 0;
    std::uint8_t lbam = 0;
    std::uint8_t lbah = 0;
    std::uint8_t prelbal = 0;
    std::uint8_t prelbam = 0;
    std::uint8_t prelbah = 0;
};
static_assert(sizeof(ATA_TASKFILE) == 12);
static_assert(offsetof(ATA_TASKFILE, command) == 4);
static_assert(offsetof(ATA_TASKFILE, prelbah) == 11);

namespace scsi {

// The command block and header fields one call produces (exposed for tests and the bay).
struct AtaPassThroughBlock {
    std::array<std::uint8_t, CDB16GENERIC_LENGTH> cdb{};
    std::uint8_t cmd_len = 0;
    int dxfer_direction = SG_DXFER_NONE;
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

struct AtaSense;

// Issues one command; `decoded` (optional) receives what its sense data said.
int pass_through(int handle, int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, Buffer buf, int flag,
                 ATA_TASKFILE* taskfile, AtaSense* decoded = nullptr);
// The drive's answer in words for errors and logs ("status 0x51, error 0x04", "no sense data").
std::string describe_sense(const AtaSense& sense);
bool read_identify(int handle);

}  // namespace scsi
}  // namespace ondrel
