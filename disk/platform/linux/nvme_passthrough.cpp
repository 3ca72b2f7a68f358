/*
 * Turns a command number, feature, lba and buffer into an NVMe admin command, sends it and reduces
 * the kernel's answer to a status. build_command fills a general layout first, then lets certain
 * opcodes overwrite their dwords. completion_status clears firmware-commit codes that merely ask
 * for a reset, and pass_through folds what is left. The remaining functions relate a drive to its
 * PCI port through sysfs and the lspci listing.
 */
#include "disk/platform/linux/nvme_passthrough.h"

#include "disk/command_time_limits.h"
#include "disk/disk_cmd.h"
#include "disk/platform/device.h"
#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "utils/text_helpers.h"

#include <sstream>

namespace ondrel::nvme {

namespace {
std::uint8_t opcode_for(int cmd, int flag)
{
    if (cmd != NVME_VENDOR_COMMAND) {
        return static_cast<std::uint8_t>(cmd);
    }
    // Data-in is tested first, so a flag with both direction bits becomes a read.
    if ((flag & NVME_FLAGS_DATA_IN) != 0) {
        return VENDOR_READ_OPCODE;
    }
    if ((flag & NVME_FLAGS_DATA_OUT) != 0) {
        return VENDOR_WRITE_OPCODE;
    }
    return VENDOR_CONTROL_OPCODE;
}

void apply_get_log_page(NVME_PASS_THROUGH_CMD& command)
{
    // The count is in dwords, less one, split over two fields: 512 bytes give 127, so cdw10
    // becomes 0x007F0002 and cdw11 is 0.
    const std::uint32_t numd = (command.data_len >> 2) - 1;
    command.nsid = 0xFFFFFFFF;
    command.cdw10 = 2 + ((numd & 0xFFFF) << 16);
    command.cdw11 = numd >> 16;
    command.cdw12 = 0;
    command.cdw13 = 0;
}

void apply_firmware_download(NVME_PASS_THROUGH_CMD& command, std::uint64_t lba)
{
    // Relies on build_command having stored the dword count already: a 4096-byte piece arrives as
    // 1024 and is sent as 1023.
    command.cdw10 = command.cdw10 - 1;
    command.cdw11 = static_cast<std::uint32_t>(lba >> 8);
    command.cdw12 = 0;
    command.cdw13 = 0;
}

void apply_firmware_commit(NVME_PASS_THROUGH_CMD& command)
{
    command.cdw10 = 8;
    command.cdw11 = 0;
    command.cdw12 = 0;
    command.cdw13 = 0;
}

}  // namespace

NVME_PASS_THROUGH_CMD build_command(int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = opcode_for(cmd, flag);
    // The flag is compared whole, unlike the bit tests in opcode_for, so combining it with another
    // bit gives namespace 0.
    command.nsid = flag == NVME_FLAGS_NAMESPACE ? 1 : 0;
    if (buf.present()) {
        command.addr = reinterpret_cast<std::uintptr_t>(buf.data());
        command.data_len = static_cast<std::uint32_t>(buf.size());
        if (command.opcode == NVME_ADMIN_IDENTIFY) {
            // Identify uses this dword to select the structure: 0 for the namespace, 1 for the
            // controller. Other commands carry the dword count here.
            command.cdw10 = flag == NVME_FLAGS_NAMESPACE ? 0 : 1;
        } else {
            command.cdw10 = static_cast<std::uint32_t>(buf.size() / 4);
        }
    }
    command.cdw11 = 0;
    // The lba's low 32 bits go to cdw13 and the next 16 to the low half of cdw12, with the low 16
    // bits of feature above them. Lba 0x100000002 with feature 0xD0 gives cdw12 0x00D00001 and
    // cdw13 2.
    command.cdw12 = static_cast<std::uint32_t>(((lba >> 32) & 0xFFFF) | (static_cast<std::uint64_t>(feature) << 16));
    command.cdw13 = static_cast<std::uint32_t>(lba & 0xFFFFFFFF);
    // Must follow the general layout, since these cases replace or adjust the dwords set above.
    switch (command.opcode) {
    case NVME_SMART:
        apply_get_log_page(command);
        break;
    case NVME_DOWNLOAD_MICROCODE:
        apply_firmware_download(command, lba);
        break;
    case NVME_DOWNLOAD_MICROCODE_END:
        apply_firmware_commit(command);
        break;
    default:
        break;
    }
    command.cdw14 = 0;
    command.cdw15 = 0;
    // Looked up by the caller's cmd and feature rather than the opcode, because different vendor
    // features share an opcode.
    command.timeout_ms = static_cast<std::uint32_t>(nvme_time_limit(cmd, feature).count());
    return command;
}

// Lets zero and three particular statuses through unchanged and turns the rest, negative values
// included, into 1.
int fold_status(int kernel_result)
{
    switch (kernel_result) {
    case 0:
    case 0x4020:
    case 0x4606:
    case 0x4006:
        return kernel_result;
    default:
        return 1;
    }
}

int completion_status(int opcode, int kernel_result)
{
    constexpr int STATUS_CODE_MASK = 0x7FF;  // status code type and status code, without More and DNR
    if (opcode == NVME_DOWNLOAD_MICROCODE_END) {
        // Masking drops the flag bits, so 0x410B is seen as 0x10B and a commit awaiting a reset
        // counts as success. Other results are returned unmasked.
        switch (kernel_result & STATUS_CODE_MASK) {
        case 0x10B:  // activation requires a conventional reset
        case 0x110:  // activation requires an NVM subsystem reset
        case 0x111:  // activation requires a controller level reset
            return 0;
        default:
            break;
        }
    }
    return kernel_result;
}

int issue(int handle, int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag)
{
    NVME_PASS_THROUGH_CMD command = build_command(cmd, feature, lba, buf, flag);
    return completion_status(command.opcode, device::ioctl(handle, NVME_IOCTL_ADMIN_CMD, &command));
}

int issue_pieces(int handle, int cmd, std::uint32_t feature, const std::vector<Piece>& pieces, int flag)
{
    std::vector<NVME_PASS_THROUGH_CMD> commands;
    // records holds pointers into commands, so the vector must not reallocate while it is filled.
    commands.reserve(pieces.size());
    std::vector<void*> records;
    records.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        commands.push_back(build_command(cmd, feature, piece.lba, piece.buf, flag));
        records.push_back(&commands.back());
    }
    if (commands.empty()) {
        return 0;
    }
    const auto outcome = device_backend()->ioctl_batch(handle, NVME_IOCTL_ADMIN_CMD, records);
    // The pieces share cmd and flag and therefore one opcode, so the first command can stand for
    // the whole batch.
    return completion_status(commands.front().opcode, outcome.last_result);
}

int pass_through(int handle, int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag)
{
    // The order counts: folding first would turn a commit's reset request into 1 before
    // completion_status could recognise it.
    return fold_status(issue(handle, cmd, feature, lba, buf, flag));
}

bool read_identify(int /*handle*/)
{
    return true;
}

std::optional<std::string> get_port_name(const std::string& name)
{
    const std::string node = last_component(name);
    for (const auto& port : device::list_ports()) {
        // A port matches when its directory contains the controller, as in port + "/nvme/nvme0"
        // for "/dev/nvme0"; the first match wins.
        if (system_view()->exists(port + "/nvme/" + node)) {
            return port;
        }
    }
    return std::nullopt;
}

bool is_disk_connected(const std::string& port)
{
    // An empty address would compare equal to the start of whichever listed line came first.
    if (port.empty()) {
        return false;
    }
    const std::string address = last_component(port);
    std::istringstream lines(system_view()->lspci());
    std::string line;
    while (std::getline(lines, line)) {
        const bool listed = line.find(device::NVME_CONTROLLER_CLASS) != std::string::npos ||
                            line.find(device::SWITCH_PORT_CLASS) != std::string::npos;
        if (listed && line.compare(0, address.size(), address) == 0) {
            // lspci shows revision ff when a device no longer answers configuration reads, so a
            // line can remain after the drive has gone. The first line with this address decides.
            return !ends_with(line, "(rev ff)");
        }
    }
    return false;
}

std::string get_disk_name(const std::string& port)
{
    return device::get_disk_name(port);
}

}  // namespace ondrel::nvme
