#include "helper/client/helper_device_backend.h"

#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/protocol/transfer_limits.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ondrel::helper {

namespace {
// The kernel's own limit for an admin command that sets none.
constexpr std::chrono::milliseconds NVME_KERNEL_DEFAULT_LIMIT{60000};

std::chrono::milliseconds nvme_limit(const NVME_PASS_THROUGH_CMD& command)
{
    return command.timeout_ms == 0 ? NVME_KERNEL_DEFAULT_LIMIT : std::chrono::milliseconds(command.timeout_ms);
}

bool sends_data(const NVME_PASS_THROUGH_CMD& command)
{
    return (command.opcode & 1) != 0;
}

QByteArray bytes_at(const void* data, std::size_t size)
{
    return size == 0 ? QByteArray() : QByteArray(static_cast<const char*>(data), static_cast<int>(size));
}

// Copies an answered buffer into the caller's, never past either end.
void copy_back(const QByteArray& answer, void* target, std::size_t capacity)
{
    if (target != nullptr) {
        std::memcpy(target, answer.constData(), std::min(capacity, static_cast<std::size_t>(answer.size())));
    }
}

// A command too large to carry: the kernel would refuse it as well.
void require_carried(std::uint32_t length)
{
    if (length > MAX_TRANSFER_BYTES) {
        throw HelperError(EINVAL, "transfer of " + std::to_string(length) + " bytes is above the largest (" +
                                      std::to_string(MAX_TRANSFER_BYTES) + ")");
    }
}
}  // namespace

int HelperDeviceBackend::open_device(const std::string& name)
{
    try {
        return bus_->call("Open", {QString::fromStdString(name)}, HelperBus::plain_limit()).value(0).toInt();
    } catch (const HelperError&) {
        return -1;
    }
}

void HelperDeviceBackend::close_device(int handle)
{
    bus_->call("Close", {handle}, HelperBus::plain_limit());
}

int HelperDeviceBackend::ioctl(int handle, unsigned long request, void* record)
{
    if (request == NVME_IOCTL_ADMIN_CMD) {
        return nvme_admin(handle, record);
    }
    if (request == SG_IO) {
        return sg_io(handle, record);
    }
    throw HelperError(ENOTTY, "ondrel-helper carries no ioctl request " + std::to_string(request));
}

int HelperDeviceBackend::nvme_admin(int handle, void* record)
{
    auto& command = *static_cast<NVME_PASS_THROUGH_CMD*>(record);
    require_carried(command.data_len);
    void* data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(command.addr));
    const bool writes = sends_data(command);
    const QVariantList reply = bus_->call(
        "NvmeAdmin",
        {handle, bytes_at(&command, sizeof command), writes ? bytes_at(data, command.data_len) : QByteArray()},
        HelperBus::command_limit(nvme_limit(command)));
    const QByteArray answered = reply.value(1).toByteArray();
    if (static_cast<std::size_t>(answered.size()) == sizeof command) {
        const auto addr = command.addr;
        std::memcpy(&command, answered.constData(), sizeof command);
        command.addr = addr;
    }
    if (!writes) {
        copy_back(reply.value(2).toByteArray(), data, command.data_len);
    }
    return reply.value(0).toInt();
}

int HelperDeviceBackend::sg_io(int handle, void* record)
{
    auto& header = *static_cast<sg_io_hdr_t*>(record);
    require_carried(header.dxfer_len);
    const bool to_device = header.dxfer_direction == SG_DXFER_TO_DEV;
    const QVariantList reply =
        bus_->call("SgIo",
                   {handle, bytes_at(&header, sizeof header), bytes_at(header.cmdp, header.cmd_len),
                    to_device ? bytes_at(header.dxferp, header.dxfer_len) : QByteArray()},
                   HelperBus::command_limit(std::chrono::milliseconds(header.timeout)));
    const QByteArray answered = reply.value(1).toByteArray();
    if (static_cast<std::size_t>(answered.size()) == sizeof header) {
        sg_io_hdr_t returned{};
        std::memcpy(&returned, answered.constData(), sizeof returned);
        header.status = returned.status;
        header.masked_status = returned.masked_status;
        header.msg_status = returned.msg_status;
        header.sb_len_wr = returned.sb_len_wr;
        header.host_status = returned.host_status;
        header.driver_status = returned.driver_status;
        header.resid = returned.resid;
        header.duration = returned.duration;
        header.info = returned.info;
    }
    if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
        copy_back(reply.value(2).toByteArray(), header.dxferp, header.dxfer_len);
    }
    copy_back(reply.value(3).toByteArray(), header.sbp, header.mx_sb_len);
    return reply.value(0).toInt();
}

DeviceBackend::BatchOutcome HelperDeviceBackend::ioctl_batch(int handle, unsigned long request,
                                                             const std::vector<void*>& records)
{
    const auto is_sent_whole = [](void* record) {
        const auto& command = *static_cast<const NVME_PASS_THROUGH_CMD*>(record);
        return command.metadata_len == 0 && command.data_len <= MAX_TRANSFER_BYTES &&
               (sends_data(command) || command.data_len == 0);
    };
    if (request != NVME_IOCTL_ADMIN_CMD || !std::all_of(records.begin(), records.end(), is_sent_whole)) {
        return DeviceBackend::ioctl_batch(handle, request, records);
    }
    BatchOutcome outcome;
    std::size_t next = 0;
    while (next < records.size()) {
        QByteArray commands;
        QByteArray data;
        std::chrono::milliseconds limit{0};
        std::size_t count = 0;
        for (; next + count < records.size() && count < MAX_BATCH_PIECES; ++count) {
            const auto& command = *static_cast<const NVME_PASS_THROUGH_CMD*>(records[next + count]);
            if (count > 0 && static_cast<std::size_t>(data.size()) + command.data_len > MAX_BATCH_BYTES) {
                break;
            }
            commands.append(bytes_at(&command, sizeof command));
            data.append(
                bytes_at(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(command.addr)), command.data_len));
            limit += nvme_limit(command);
        }
        const QVariantList reply =
            bus_->call("NvmeAdminBatch", {handle, commands, data}, HelperBus::command_limit(limit));
        const int issued = reply.value(0).toInt();
        outcome.issued += static_cast<std::size_t>(issued);
        outcome.last_result = reply.value(1).toInt();
        next += count;
        if (outcome.last_result != 0 || issued < static_cast<int>(count)) {
            break;
        }
    }
    return outcome;
}

}  // namespace ondrel::helper
