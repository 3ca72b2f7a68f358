// Maintenance commands of the NVMe family's firmware models: reboot, low-level format, file
// deletion, bad-block marking and saving the PEC table.

#include "emulator/nvme_family/vt_firmware.h"
#include "emulator/nvme_family/vt_vendor_reply.h"

namespace ondrel::emulator {

std::uint16_t VtDrive::reboot(const NvmeVendorCall& call)
{
    if (!is_control(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    history.actions.emplace_back("reboot");
    restart();
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::low_level_format(const NvmeVendorCall& call)
{
    if (!is_control(call) || call.sub > 1) {
        return NVME_STATUS_INVALID_FIELD;
    }
    history.actions.push_back("format " + std::to_string(call.sub));
    if (call.sub == 0) {
        content.grown_bbt.clear();  // without "keep" only the factory table survives
    }
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::delete_file(const NvmeVendorCall& call)
{
    if (!is_control(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    const bool p4 = generation().separate_table_deletes;
    switch (call.sub) {
    case 0:  // the user firmware of the older generations
    case 8:  // the firmware files
        if (call.sub == 0 && p4) {
            return NVME_STATUS_INVALID_FIELD;
        }
        user_firmware_present_ = false;
        break;
    case 1:
    case 13:
        if (p4) {
            return NVME_STATUS_INVALID_FIELD;
        }
        break;
    case 20:
        if (!is(VtProject::p3)) {
            return NVME_STATUS_INVALID_FIELD;  // only P3 firmware keeps this file
        }
        break;
    case 52:
    case 53:
        if (!p4) {
            return NVME_STATUS_INVALID_FIELD;
        }
        break;
    default:
        return NVME_STATUS_INVALID_FIELD;
    }
    history.actions.push_back("delete " + std::to_string(call.sub));
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::mark_bad_block(const NvmeVendorCall& call)
{
    if (!is_control(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    vt::BAD_BLOCK_INFO entry = marked_bad_block(call.lba);
    entry.pda = vt_pda(entry.die, entry.plane, entry.block);
    content.grown_bbt.push_back(entry);
    history.actions.push_back(mark_action(call.lba));
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::save_pec_table(const NvmeVendorCall& call)
{
    if (!is_control(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    history.actions.emplace_back("save pec");
    return NVME_STATUS_SUCCESS;
}

}  // namespace ondrel::emulator
