// The device side of the bay: the records a kernel would hand to a controller, decoded as a
// drive sees them and answered with a completion status or sense data.

#include "disk/errors.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "disk/standard/ata_pass_through.h"
#include "emulator/drive_bay.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace ondrel::emulator {

namespace {
// Takes an ioctl made on an open bay node through to a virtual drive and turns the drive's answer
// into an NVMe status or SCSI sense data. A handle from open_device carries the drive's
// incarnation, which is checked before the command starts and again before its answer is made.
// Between those checks the command is recorded, may pick up an injected fault, and is worked on
// without the bay's lock. Failures of the call itself are thrown as exceptions, mostly
// std::system_error with an errno, while failures of the command come back in the status or the
// sense bytes.
[[noreturn]] void fail_call(int error)
{
    throw std::system_error(error, std::generic_category(), "ioctl");
}

// Packs the command dwords into the fields that faults are matched on. With cdw12 = 0x00D00001 and
// cdw13 = 2, feature is 0xD0 and lba is 0x100000002: the low half of cdw12 becomes bits 32-47 of
// lba. The data length is taken as the caller stated it, even when the command has no buffer.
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

// The length comes from the transfer, not from the command's count register, and is 0 when the
// caller gave no buffer.
CommandView view_of(const AtaCommand& command, std::size_t length)
{
    CommandView view;
    view.opcode = command.command;
    view.feature = command.feature;
    view.lba = command.lba;
    view.data_length = length;
    return view;
}

// Undoes the ATA PASS-THROUGH packing. The caller must already have checked that the opcode is the
// 12- or 16-byte form, since anything but the 16-byte one is read with the 12-byte layout.
AtaCommand decode_block(const std::uint8_t* cdb)
{
    AtaCommand command;
    command.protocol = (cdb[1] >> 1) & 0x0F;
    command.from_device = (cdb[2] & 0x08) != 0;
    if (cdb[0] == SCSIOP_ATA_PASSTHROUGH16) {
        command.extend = (cdb[1] & 1) != 0;
        command.feature = static_cast<std::uint16_t>(cdb[3] << 8 | cdb[4]);
        command.count = static_cast<std::uint16_t>(cdb[5] << 8 | cdb[6]);
        // Each low LBA byte sits after its high-order partner, so the bytes are not in numeric
        // order: cdb[7] = 0x01 and cdb[8] = 0x02 with the rest zero give 0x01000002.
        command.lba = static_cast<std::uint64_t>(cdb[8]) | static_cast<std::uint64_t>(cdb[10]) << 8 |
                      static_cast<std::uint64_t>(cdb[12]) << 16 | static_cast<std::uint64_t>(cdb[7]) << 24 |
                      static_cast<std::uint64_t>(cdb[9]) << 32 | static_cast<std::uint64_t>(cdb[11]) << 40;
        command.device = cdb[13];
        command.command = cdb[14];
        // A 28-bit command has no high-order bytes, so whatever the caller left there is dropped,
        // and LBA bits 24-27 come from the low nibble of the device register. A device byte of
        // 0xE5 puts 5 in those bits.
        if (!command.extend) {
            command.feature &= 0xFF;
            command.count &= 0xFF;
            command.lba = (command.lba & 0xFFFFFF) | static_cast<std::uint64_t>(cdb[13] & 0x0F) << 24;
        }
    } else {
        command.feature = cdb[3];
        command.count = cdb[4];
        // The 12-byte form has room for 28-bit commands only. Byte 8 serves twice, as the device
        // register and as the source of LBA bits 24-27.
        command.lba = static_cast<std::uint64_t>(cdb[5]) | static_cast<std::uint64_t>(cdb[6]) << 8 |
                      static_cast<std::uint64_t>(cdb[7]) << 16 | static_cast<std::uint64_t>(cdb[8] & 0x0F) << 24;
        command.device = cdb[8];
        command.command = cdb[9];
    }
    return command;
}

constexpr std::uint8_t KEY_RECOVERED_ERROR = 0x01;
constexpr std::uint8_t KEY_MEDIUM_ERROR = 0x03;
constexpr std::uint8_t KEY_HARDWARE_ERROR = 0x04;
constexpr std::uint8_t KEY_ILLEGAL_REQUEST = 0x05;
constexpr std::uint8_t KEY_ABORTED_COMMAND = 0x0B;

// Kept apart from its byte positions because the two formats place it differently: bytes 1-3 in
// descriptor format, bytes 2, 12 and 13 in fixed format.
struct SenseCode {
    std::uint8_t key;
    std::uint8_t asc;
    std::uint8_t ascq;
};

// One of ERR, DF, BSY or DRQ is enough, and the error register is not consulted. Status 0x50 is a
// success, 0x51 a failure.
bool failed(const AtaReply& reply)
{
    return (reply.status & 0x01) != 0 || (reply.status & 0x20) != 0 || (reply.status & 0x80) != 0 ||
           (reply.status & 0x08) != 0;
}

// The key libata derives from the final status and error registers of a failed command.
SenseCode failure_code(const AtaReply& reply)
{
    // Tested first, because with BSY or DRQ still set the command never finished properly and the
    // error register is not used. Call this only when failed() holds: a good status would fall
    // through to the device fault at the end.
    if ((reply.status & 0x80) != 0 || (reply.status & 0x08) != 0) {
        return {KEY_ABORTED_COMMAND, 0x00, 0x00};
    }
    if ((reply.status & 0x01) != 0) {
        // Abort wins over an uncorrectable error: error 0x44 gives ABORTED COMMAND, while 0x40
        // alone gives MEDIUM ERROR 11/04.
        if ((reply.error & 0x04) != 0) {
            return {KEY_ABORTED_COMMAND, 0x00, 0x00};
        }
        if ((reply.error & 0x40) != 0) {
            return {KEY_MEDIUM_ERROR, 0x11, 0x04};
        }
        return {KEY_ABORTED_COMMAND, 0x00, 0x00};
    }
    return {KEY_HARDWARE_ERROR, 0x44, 0x00};  // device fault
}

// Descriptor format: the ATA Status Return descriptor (code 0x09) is the only descriptor.
std::array<std::uint8_t, SPT_SENSE_LENGTH> descriptor_sense(const AtaReply& reply, bool extend, SenseCode code)
{
    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    sense[0] = 0x72;
    sense[1] = code.key;
    sense[2] = code.asc;
    sense[3] = code.ascq;
    // The additional length counts what follows byte 7: the descriptor's 2 header bytes and its 12
    // (0x0C) bytes of registers, ending at byte 21.
    sense[7] = 14;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[10] = extend ? 1 : 0;
    sense[11] = reply.error;
    sense[12] = static_cast<std::uint8_t>(reply.count >> 8);
    sense[13] = static_cast<std::uint8_t>(reply.count);
    // High-order and low-order LBA bytes alternate, as in the 16-byte command block. For lba
    // 0x010203040506, bytes 14-19 are 03 06 02 05 01 04.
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

// Fixed format: the registers in the information field (bytes 3-6) and the command-specific
// field (bytes 8-11); kernels before the mid-2024 fix wrote them 8 bytes further on and left
// the VALID bit clear.
std::array<std::uint8_t, SPT_SENSE_LENGTH> fixed_sense(const AtaReply& reply, bool extend, SenseCode code,
                                                       bool sat_offsets)
{
    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    sense[0] = sat_offsets ? 0xF0 : 0x70;
    sense[2] = code.key;
    sense[7] = 0x0A;
    sense[12] = code.asc;
    sense[13] = code.ascq;
    // error, status, device, count, flags, LBA low, mid, high
    static constexpr std::size_t SAT[] = {3, 4, 5, 6, 8, 9, 10, 11};
    static constexpr std::size_t SHIFTED[] = {8, 9, 10, 11, 16, 17, 18, 19};
    const std::size_t* at = sat_offsets ? SAT : SHIFTED;
    sense[at[0]] = reply.error;
    sense[at[1]] = reply.status;
    sense[at[2]] = reply.device;
    sense[at[3]] = static_cast<std::uint8_t>(reply.count);
    // Fixed format has room for only 24 LBA bits and 8 count bits, so the flags tell the reader
    // that something was cut off. An extended reply with lba 0x01000000 and count 0x0100 gives
    // flags 0xE0 and zeros in the LBA and count bytes. Without extend the flags stay 0, whatever
    // the registers hold.
    std::uint8_t flags = extend ? 0x80 : 0x00;
    if (extend && (reply.lba >> 24) != 0) {
        flags |= 0x40;
    }
    if (extend && (reply.count >> 8) != 0) {
        flags |= 0x20;
    }
    sense[at[4]] = flags;
    sense[at[5]] = static_cast<std::uint8_t>(reply.lba);
    sense[at[6]] = static_cast<std::uint8_t>(reply.lba >> 8);
    sense[at[7]] = static_cast<std::uint8_t>(reply.lba >> 16);
    return sense;
}

// The sense data the kernel returns for a command issued with CK_COND.
std::array<std::uint8_t, SPT_SENSE_LENGTH> sense_for(const AtaReply& reply, bool extend, KernelSense flavour,
                                                     std::optional<std::uint8_t> forced_key)
{
    const bool failure = failed(reply);
    SenseCode code = failure ? failure_code(reply) : SenseCode{KEY_RECOVERED_ERROR, 0x00, 0x1D};
    // A forced key replaces only the key. The additional codes and the choice of format still
    // follow the registers, so under fixed_old_offsets a successful command with a forced key
    // stays in descriptor format.
    if (forced_key) {
        code.key = *forced_key;
    }
    const bool fixed =
        flavour == KernelSense::fixed_new_offsets || (flavour == KernelSense::fixed_old_offsets && failure);
    if (!fixed) {
        return descriptor_sense(reply, extend, code);
    }
    return fixed_sense(reply, extend, code, flavour == KernelSense::fixed_new_offsets);
}

// The length of sense data the kernel reports written.
std::size_t written_length(const std::array<std::uint8_t, SPT_SENSE_LENGTH>& sense)
{
    // Byte 0 tells which builder made the data. A zero there means no sense at all; 0x72 is 8
    // header bytes plus 14; the default is 0xF0, 8 bytes plus the 10 announced in byte 7.
    switch (sense[0]) {
    case 0:
        return 0;
    case 0x72:
        return 22;
    case 0x70:
        return 20;  // the shifted registers end at byte 19
    default:
        return 18;
    }
}

// The drive's answer to an ATA command, or the one a fault makes instead, as the sense data the
// kernel returns.
std::array<std::uint8_t, SPT_SENSE_LENGTH> answer_ata(VirtualSataDrive& drive, const AtaCommand& command,
                                                      const std::optional<Fault>& fault, std::uint8_t* data,
                                                      std::size_t length, KernelSense flavour)
{
    AtaReply reply;
    // For these two faults the drive never sees the command, so its state does not change. One
    // register of an aborted reply is replaced by the fault's value and the other registers stay
    // as aborted() made them.
    if (fault && fault->kind == FaultKind::ata_error) {
        reply = AtaReply::aborted();
        reply.error = static_cast<std::uint8_t>(fault->value);
    } else if (fault && fault->kind == FaultKind::ata_status) {
        reply = AtaReply::aborted();
        reply.status = static_cast<std::uint8_t>(fault->value);
    } else {
        reply = drive.ata(command, data, length);
        if (fault) {
            patch_answer(*fault, data, length);
        }
    }
    // The drive has carried out the command by now; only its registers are withheld. The zeroed
    // array later makes sg_ioctl report status 0 and no sense bytes written.
    if (fault && fault->kind == FaultKind::no_sense) {
        return {};
    }
    std::optional<std::uint8_t> forced_key;
    if (fault && fault->kind == FaultKind::sense_key) {
        forced_key = static_cast<std::uint8_t>(fault->value & 0x0F);
    }
    return sense_for(reply, command.extend, flavour, forced_key);
}

// Handles the faults that make the call itself fail. Other kinds return normally and are left for
// the step that makes the answer.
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
    // Brings back drives whose boot time has passed, so that their nodes exist before the search.
    settle();
    for (const auto& node : dev_) {
        if (name == "/dev/" + node.name) {
            const int handle = next_handle_++;
            // The incarnation ties the handle to this stay of the drive on the bus; once the drive
            // has restarted, the handle gets ENODEV even if the node has the same name again. A
            // node without a drive still opens, but its ioctls fail with ENOTTY.
            open_files_[handle] = {name, node.drive, node.drive ? incarnation_of(*node.drive) : 0};
            return handle;
        }
    }
    return -1;
}

// An unknown handle is ignored. A command still running on this handle goes on, because it holds
// its own copy of the OpenFile and so a share of the drive.
void DriveBay::close_device(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    open_files_.erase(handle);
}

int DriveBay::ioctl(int handle, unsigned long request, void* record)
{
    const OpenFile file = file_for(handle, request);
    // file_for has released the bay's lock by now, and answer takes it again under this one. The
    // order is therefore command lock first, then mutex_; waiting for a command lock with mutex_
    // held could deadlock.
    std::lock_guard<std::mutex> one_at_a_time(file.drive->command_lock());
    const int result = request == NVME_IOCTL_ADMIN_CMD ? nvme_ioctl(file, record) : sg_ioctl(file, record);
    // Runs while the command lock is still held, so no other command can change the drive between
    // its answer and this comparison. A call that throws does not get here.
    tell_if_firmware_changed(*file.drive);
    return result;
}

DriveBay::OpenFile DriveBay::file_for(int handle, unsigned long request) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto file = open_files_.find(handle);
    if (file == open_files_.end()) {
        fail_call(EBADF);
    }
    const auto& drive = file->second.drive;
    if (!drive) {
        fail_call(ENOTTY);
    }
    if (incarnation_of(*drive) != file->second.incarnation) {
        fail_call(ENODEV);  // the controller or disk behind this descriptor went away
    }
    // Only matching pairs of request and drive family pass, which is what the static_casts in
    // nvme_ioctl and sg_ioctl rely on.
    const bool nvme = request == NVME_IOCTL_ADMIN_CMD && drive->family() == Family::nvme;
    const bool sata = request == SG_IO && drive->family() == Family::sata;
    if (!nvme && !sata) {
        fail_call(ENOTTY);
    }
    // Returned by value, because the map entry may be erased once the lock is released.
    return file->second;
}

// The incarnation check and make_answer share one hold of the lock, so the drive cannot leave the
// bus between them. If it has already left, make_answer is not run and the caller's record gets no
// answer.
void DriveBay::answer(const OpenFile& file, const std::function<void()>& make_answer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (incarnation_of(*file.drive) != file.incarnation) {
        fail_call(ENODEV);  // the drive left the bus while it worked on the command
    }
    make_answer();
}

int DriveBay::nvme_ioctl(const OpenFile& file, void* record)
{
    auto& drive = static_cast<VirtualNvmeDrive&>(*file.drive);
    auto& command = *static_cast<NVME_PASS_THROUGH_CMD*>(record);
    auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command.addr));
    const std::size_t length = data == nullptr ? 0 : command.data_len;

    CapturedCommand captured;
    captured.nvme = command;
    // Bit 0 of an NVMe opcode marks a transfer from host to controller, so only such commands have
    // data worth keeping.
    if (drive.capture_data() && (command.opcode & 1) != 0 && data != nullptr) {
        captured.data_out.assign(data, data + length);
    }
    // Recorded before faults are looked up, so a command that is made to fail still appears in the
    // drive's record.
    drive.record(std::move(captured));

    const CommandView view = view_of(command);
    const auto fault = drive.faults().take(view);
    if (fault) {
        apply_call_fault(*fault);
    }
    drive.work_on(view);
    int status = 0;
    answer(file, [&] {
        // Any fault but answer_word stands in for the completion: its value is the status, and the
        // drive does not run the command. An answer_word fault lets the command run and alters the
        // data only if it succeeded.
        if (fault && fault->kind != FaultKind::answer_word) {
            status = fault->value;
            return;
        }
        command.result = 0;
        status = drive.admin(command, data, length);
        if (fault && status == 0) {
            patch_answer(*fault, data, length);
        }
    });
    return status;
}

int DriveBay::sg_ioctl(const OpenFile& file, void* record)
{
    auto& drive = static_cast<VirtualSataDrive&>(*file.drive);
    auto& header = *static_cast<sg_io_hdr_t*>(record);
    if (header.interface_id != 'S') {
        fail_call(ENOSYS);
    }
    // The length check also keeps the copy below within the 16-byte cdb array.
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
    // Copied out first because the captured command is moved away on the next line.
    const std::array<std::uint8_t, 16> cdb = captured.cdb;
    drive.record(std::move(captured));

    std::array<std::uint8_t, SPT_SENSE_LENGTH> sense{};
    if (cdb[0] != SCSIOP_ATA_PASSTHROUGH12 && cdb[0] != SCSIOP_ATA_PASSTHROUGH16) {
        // Other SCSI commands are refused here without consulting faults or the drive, and in this
        // one format whatever kernel flavour is set.
        sense = fixed_sense(AtaReply{}, false, {KEY_ILLEGAL_REQUEST, 0x20, 0x00}, true);  // invalid opcode
    } else {
        const AtaCommand command = decode_block(cdb.data());
        const CommandView view = view_of(command, length);
        const auto fault = drive.faults().take(view);
        if (fault) {
            apply_call_fault(*fault);
        }
        drive.work_on(view);
        // kernel_sense_ is read inside the callback, so under the bay's lock.
        answer(file, [&] { sense = answer_ata(drive, command, fault, data, length, kernel_sense_); });
    }
    const std::size_t sense_length = std::min<std::size_t>(header.mx_sb_len, SPT_SENSE_LENGTH);
    if (header.sbp != nullptr) {
        std::memcpy(header.sbp, sense.data(), sense_length);
    }
    // A successful command also ends in CHECK CONDITION, since its registers travel in the sense
    // data; callers must read the sense key to tell success from failure.
    header.status = sense[0] == 0 ? 0 : 0x02;  // CHECK CONDITION carries the registers
    header.masked_status = static_cast<unsigned char>(header.status >> 1);
    // The smaller of the room offered and the bytes produced: descriptor data of 22 bytes with
    // mx_sb_len 18 reports 18.
    header.sb_len_wr = static_cast<unsigned char>(std::min(sense_length, written_length(sense)));
    header.driver_status = sense[0] == 0 ? 0 : 0x08;
    header.resid = 0;
    return 0;
}

}  // namespace ondrel::emulator
