/*
 * Turns one ATA command into an SG_IO request and reads the outcome from the sense data that comes
 * back. The sense bytes are decoded once, and that result feeds the taskfile, the optional decoded
 * copy and the return value.
 */
#include "disk/platform/linux/scsi_passthrough.h"

#include "disk/platform/device.h"
#include "disk/standard/ata_pass_through.h"
#include "disk/standard/ata_sense.h"

#include <array>

namespace ondrel::scsi {

namespace {
int sg_direction(AtaDataDirection direction)
{
    switch (direction) {
    case AtaDataDirection::to_device:
        return SG_DXFER_TO_DEV;
    case AtaDataDirection::from_device:
        return SG_DXFER_FROM_DEV;
    case AtaDataDirection::none:
        break;
    }
    return SG_DXFER_NONE;
}
}  // namespace

int pass_through(int handle, int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, Buffer buf, int flag,
                 ATA_TASKFILE* taskfile, AtaSense* decoded_out)
{
    check_buffer(buf);
    // The header points into this block and into the sense array, so both must live until the
    // ioctl returns.
    AtaPassThroughBlock block = build_block(cmd, feature, devhead, lba, buf.size(), flag);
    // Zeroed, so bytes the driver does not fill decode as zeros instead of stack leftovers.
    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = sg_direction(block.direction);
    header.cmd_len = block.cmd_len;
    header.mx_sb_len = SPT_SENSE_LENGTH;
    header.dxfer_len = block.dxfer_len;
    header.dxferp = buf.present() ? buf.data() : nullptr;
    header.cmdp = block.cdb.data();
    header.sbp = sense.data();
    header.timeout = block.timeout_ms;

    const int result = device::ioctl(handle, SG_IO, &header);
    // Returns before decoding, which leaves *taskfile and *decoded_out as the caller had them.
    if (result != 0) {
        return result;
    }
    const AtaSense decoded = decode_ata_sense(sense.data(), sense.size());
    if (taskfile != nullptr) {
        fill_taskfile(decoded, *taskfile);
    }
    if (decoded_out != nullptr) {
        *decoded_out = decoded;
    }
    return result_of(decoded);
}

bool read_identify(int /*handle*/)
{
    return true;
}

}  // namespace ondrel::scsi
