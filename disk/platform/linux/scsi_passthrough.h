/*
 * Declares the SG_IO route for ATA commands and pins the kernel interface it relies on at compile
 * time. A build whose sg_io_hdr_t layout or SG constants differ stops here instead of sending a
 * misread header to the driver.
 */
#pragma once
// Module `scsi`: one ATA command, wrapped in the ATA PASS-THROUGH block of
// disk/standard/ata_pass_through.h, issued with SG_IO on a SCSI-generic node.

#include "disk/platform/buffer.h"
#include "disk/standard/ata_taskfile.h"

#include <cstddef>
#include <cstdint>
#include <scsi/sg.h>

namespace ondrel {

// These offsets hold for 8-byte pointers, so a 32-bit build fails here. For example, pack_id takes
// bytes 48 to 51, and usr_ptr then starts at 56 after four bytes of padding; info ends at 84, and
// the size is rounded up to 88.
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

namespace scsi {

// Declared without its members because only a pointer is needed here; a caller that wants the
// decoded sense must include the full definition.
struct AtaSense;

// Issues one command; `decoded` (optional) receives what its sense data said.
int pass_through(int handle, int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, Buffer buf, int flag,
                 ATA_TASKFILE* taskfile, AtaSense* decoded = nullptr);
bool read_identify(int handle);

}  // namespace scsi
}  // namespace ondrel
