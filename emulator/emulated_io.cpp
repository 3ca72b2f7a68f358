// The device side of the bay: the records a kernel would hand to a controller, decoded as a
// drive sees them and answered with a completion status or sense data.

#include "disk/errors.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "emulator/drive_bay.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ondrel::emulator {

namespace {
[[noreturn]] void fail_call(int error)
{
    throw std::system_error(error, std::generic_category(), "ioctl");
}

CommandView view_of(const NVME_PASS_THROUGH_CMD& command)
{
    CommandView view;
    view.nvme = true;
    view.opcode = command.opcode;
    view.feature = command.cdw12 >> 16;
    view.lba = (static_cast<std::uint64_t>(command.cdw12 & 0xFFFF) << 32) | command.cdw13;
    view.cdw10 = command.cdw10;
    view.cdw11 = command.cdw11;
    view.data_length = command.data_len;
    return view;
}

CommandView view_of(const AtaCommand& command, std::size_t length)
{
    CommandView view;
    view.opcode = command.command;
    view.feature = command.feature;
    view.lba = command.lba;
    view.data_length = length;
    return view;
}

AtaCommand decode_block(const std::uint8_t* cdb)
{
    AtaCommand command;
    command.protocol = (cdb[1] >> 1) & 0x0F;
    command.from_device = (cdb[2] & 0x08) != 0;
    if (cdb[0] == SCSIOP_ATA_PASSTHROUGH16) {
        command.extend = (cdb[1] & 1) != 0;
        command.feature = static_cast<std::uint16_t>(cdb[3] << 8 | cdb[4]);
        command.count = static_cast<std::uint16_t>(cdb[5] << 8 | cdb[6]);
        command.lba = static_cast<std::uint64_t>(cdb[8]) | static_cast<std::uint64_t>(cdb[10]) << 8 |
                      static_cast<std::uint64_t>(cdb[12]) << 16 | static_cast<std::uint64_t>(cdb[7]) << 24 |
                      static_cast<std::uint64_t>(cdb[9]) << 32 | static_cast<std::uint64_t>(cdb[11]) << 40;
        command.device = cdb[13];
        command.command = cdb[14];
        if (!command.extend) {
            command.feature &= 0xFF;
            command.count &= 0xFF;
            command.lba = (command.lba & 0xFFFFFF) | static_cast<std::uint64_t>(cdb[13] & 0x0F) << 24;
        }
    } else {
        command.feature = cdb[3];
        command.count = cdb[4];
        command.lba = static_cast<std::uint64_t>(cdb[5]) | static_cast<std::uint64_t>(cdb[6]) << 8 |
                      static_cast<std::uint64_t>(cdb[7]) << 16 | static_cast<std::uint64_t>(cdb[8] & 0x0F) << 24;
        command.device = cdb[8];
        command.command = cdb[9];
    }
    return command;
}

// Descriptor-format sense with the ATA Status Return descriptor first.
std::array<std::uint8_t, SPT_SENSE_LENGTH> sense_for(const AtaReply& reply, bool extend, int sense_key)
{
    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    sense[0] = 0x72;
    sense[1] = static_cast<std::uint8_t>(sense_key & 0x0F);
    sense[2] = 0x00;
    sense[3] = 0x1D;  // ATA pass-through information available
    sense[7] = 14;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[10] = extend ? 1 : 0;
    sense[11] = reply.error;
    sense[12] = static_cast<std::uint8_t>(reply.count >> 8);
    sense[13] = static_cast<std::uint8_t>(reply.count);
    sense[14] = static_cast<std::uint8_t>(reply.lba >> 24);
    sense[15] = static_cast<std::uint8_t>(reply.lba);
    sense[16] = static_cast<std::uint8_t>(reply.lba >> 32);
    sense[17] = static_cast<std::uint8_t>(reply.lba >> 8);
    sense[18] = static_cast<std::uint8_t>(reply.lba >> 40);
    sense[19] = static_cast<std::uint8_t>(reply.lba >> 16);
    sense[20] = reply.device;
    sense[21] = reply.status;
    return sense;
}

void apply_call_fault(const Fault& fault)
{
    if (fault.kind == FaultKind::ioctl_errno) {
        fail_call(fault.value);
    }
    if (fault.kind == FaultKind::io_error) {
        throw report_io_error(fault.value);
    }
}
}  // namespace

int DriveBay::open_device(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    settle();
    for (const auto& node : dev_) {
        if (name == "/dev/" + node.name) {
            const int handle = next_handle_++;
            open_files_[handle] = {name, node.drive, node.drive ? incarnation_of(*node.drive) : 0};
            return handle;
        }
    }
    return -1;
}

void DriveBay::close_device(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    open_files_.erase(handle);
}

int DriveBay::ioctl(int handle, unsigned long request, void* record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto file = open_files_.find(handle);
    if (file == open_files_.end()) {
        fail_call(EBADF);
    }
    const auto drive = file->second.drive;
    if (!drive) {
        fail_call(ENOTTY);
    }
    if (incarnation_of(*drive) != file->second.incarnation) {
        fail_call(ENODEV);  // the controller or disk behind this descriptor went away
    }
    if (request == NVME_IOCTL_ADMIN_CMD && drive->family() == Family::nvme) {
        return nvme_ioctl(*drive, record);
    }
    if (request == SG_IO && drive->family() == Family::sata) {
        return sg_ioctl(*drive, record);
    }
    fail_call(ENOTTY);
}

int DriveBay::nvme_ioctl(VirtualDrive& drive, void* record)
{
    auto& command = *static_cast<NVME_PASS_THROUGH_CMD*>(record);
    auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command.addr));
    const std::size_t length = data == nullptr ? 0 : command.data_len;

    CapturedCommand captured;
    captured.nvme = command;
    if (drive.capture_data() && (command.opcode & 1) != 0 && data != nullptr) {
        captured.data_out.assign(data, data + length);
    }
    drive.record(std::move(captured));

    const auto fault = drive.faults().take(view_of(command));
    if (fault && fault->kind != FaultKind::answer_word) {
        apply_call_fault(*fault);
        return fault->value;
    }
    command.result = 0;
    const int status = static_cast<VirtualNvmeDrive&>(drive).admin(command, data, length);
    if (fault && status == 0) {
        patch_answer(*fault, data, length);
    }
    return status;
}

int DriveBay::sg_ioctl(VirtualDrive& drive, void* record)
{
    auto& header = *static_cast<sg_io_hdr_t*>(record);
    if (header.interface_id != 'S') {
        fail_call(ENOSYS);
    }
    if (header.cmdp == nullptr || (header.cmd_len != CDB12GENERIC_LENGTH && header.cmd_len != CDB16GENERIC_LENGTH)) {
        fail_call(EINVAL);
    }
    auto* data = static_cast<std::uint8_t*>(header.dxferp);
    const std::size_t length = data == nullptr ? 0 : header.dxfer_len;

    CapturedCommand captured;
    std::memcpy(captured.cdb.data(), header.cmdp, header.cmd_len);
    captured.cdb_length = header.cmd_len;
    captured.dxfer_direction = header.dxfer_direction;
    captured.dxfer_len = header.dxfer_len;
    captured.timeout_ms = header.timeout;
    captured.interface_id = header.interface_id;
    captured.max_sense_length = header.mx_sb_len;
    if (drive.capture_data() && header.dxfer_direction == SG_DXFER_TO_DEV && data != nullptr) {
        captured.data_out.assign(data, data + length);
    }
    const std::array<std::uint8_t, 16> cdb = captured.cdb;
    drive.record(std::move(captured));

    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    if (cdb[0] != SCSIOP_ATA_PASSTHROUGH12 && cdb[0] != SCSIOP_ATA_PASSTHROUGH16) {
        sense = sense_for(AtaReply{}, false, 5);  // ILLEGAL REQUEST
    } else {
        const AtaCommand command = decode_block(cdb.data());
        const auto fault = drive.faults().take(view_of(command, length));
        if (fault) {
            apply_call_fault(*fault);
        }
        AtaReply reply;
        int sense_key = 1;
        if (fault && fault->kind == FaultKind::ata_error) {
            reply = AtaReply::aborted();
            reply.error = static_cast<std::uint8_t>(fault->value);
        } else {
            reply = static_cast<VirtualSataDrive&>(drive).ata(command, data, length);
            if (fault) {
                patch_answer(*fault, data, length);
            }
        }
        if (fault && fault->kind == FaultKind::sense_key) {
            sense_key = fault->value;
        }
        if (!(fault && fault->kind == FaultKind::no_sense)) {
            sense = sense_for(reply, command.extend, sense_key);
        }
    }
    const std::size_t sense_length = std::min<std::size_t>(header.mx_sb_len, SPT_SENSE_LENGTH);
    if (header.sbp != nullptr) {
        std::memcpy(header.sbp, sense.data(), sense_length);
    }
    header.status = sense[0] == 0 ? 0 : 0x02;  // CHECK CONDITION carries the registers
    header.masked_status = static_cast<unsigned char>(header.status >> 1);
    header.sb_len_wr = static_cast<unsigned char>(sense[0] == 0 ? 0 : std::min<std::size_t>(sense_length, 22));
    header.driver_status = sense[0] == 0 ? 0 : 0x08;
    header.resid = 0;
    return 0;
}

}  // namespace ondrel::emulator
