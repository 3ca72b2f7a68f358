#include "helper/client/helper_device_backend.h"

#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/client/shared_batch_file.h"
#include "helper/protocol/transfer_limits.h"

#include <QByteArray>
#include <QDBusUnixFileDescriptor>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>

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

// As a closed descriptor, a closed handle answers nothing: the job goes on without a round trip.
void HelperDeviceBackend::close_device(int handle)
{
    bus_->send("Close", {handle});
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

namespace {
// A batch goes a slice at a time, a few slices under way at once: the helper issues a slice only
// once the one before it ran whole, and the next slices are written and sent meanwhile, so the
// drive never waits for a round trip of the bus.
// The first slice is small, so that the helper starts early, and each next one twice as large up
// to SLICE_BYTES: a slice is written in about the time the helper takes for the one before it.
// Larger slices mean fewer calls, whose bus traffic takes a processor from the copies.
constexpr std::size_t FIRST_SLICE_BYTES = 1u << 20;
constexpr std::size_t SLICE_BYTES = 8u << 20;

struct Slice {
    std::size_t first = 0;
    std::size_t count = 0;
    std::chrono::milliseconds limit{0};
};

std::size_t slice_room(std::size_t index)
{
    return std::min(SLICE_BYTES, FIRST_SLICE_BYTES << std::min<std::size_t>(index, 8));
}

std::vector<Slice> slices_of(const std::vector<void*>& records)
{
    std::vector<Slice> slices;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& command = *static_cast<const NVME_PASS_THROUGH_CMD*>(records[i]);
        if (slices.empty() || slices.back().count == MAX_BATCH_PIECES ||
            bytes + command.data_len > slice_room(slices.size() - 1)) {
            slices.push_back({i, 0, std::chrono::milliseconds(0)});
            bytes = 0;
        }
        ++slices.back().count;
        slices.back().limit += nvme_limit(command);
        bytes += command.data_len;
    }
    return slices;
}

// The records, then from the next page on the data; the data of pieces that lie one after another in memory (the
// chunks of one image) goes in one write.
void fill(SharedBatchFile& file, const std::vector<void*>& records, const Slice& slice)
{
    std::vector<std::uint8_t> block(batch_data_offset(slice.count));
    std::size_t size = block.size();
    for (std::size_t i = 0; i < slice.count; ++i) {
        const auto* command = static_cast<const NVME_PASS_THROUGH_CMD*>(records[slice.first + i]);
        std::memcpy(block.data() + i * sizeof *command, command, sizeof *command);
        size += command->data_len;
    }
    file.resize(size);
    file.write(0, block.data(), block.size());
    std::size_t offset = block.size();
    const std::uint8_t* run = nullptr;
    std::size_t run_length = 0;
    for (std::size_t i = slice.first; i < slice.first + slice.count; ++i) {
        const auto& command = *static_cast<const NVME_PASS_THROUGH_CMD*>(records[i]);
        const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(command.addr));
        if (command.data_len == 0) {
            continue;
        }
        if (run != nullptr && run + run_length == data) {
            run_length += command.data_len;
            continue;
        }
        if (run != nullptr) {
            file.write(offset, run, run_length);
            offset += run_length;
        }
        run = data;
        run_length = command.data_len;
    }
    if (run != nullptr) {
        file.write(offset, run, run_length);
    }
}
}  // namespace

DeviceBackend::BatchOutcome HelperDeviceBackend::ioctl_batch(int handle, unsigned long request,
                                                             const std::vector<void*>& records)
{
    const auto is_sent_whole = [](void* record) {
        const auto& command = *static_cast<const NVME_PASS_THROUGH_CMD*>(record);
        return command.metadata_len == 0 && command.data_len <= MAX_TRANSFER_BYTES &&
               (sends_data(command) || command.data_len == 0);
    };
    if (request != NVME_IOCTL_ADMIN_CMD || !bus_->passes_descriptors() ||
        !std::all_of(records.begin(), records.end(), is_sent_whole)) {
        return DeviceBackend::ioctl_batch(handle, request, records);
    }
    const std::vector<Slice> slices = slices_of(records);
    const SpareFiles::Set files = spare_files_.take();
    BatchOutcome outcome;
    // The calls under way, the oldest first: each waits in the helper for the one before it.
    std::deque<std::pair<std::size_t, HelperBus::PendingCall>> sent;
    std::size_t next = 0;
    const auto send_next = [&] {
        fill(*files[next % files.size()], records, slices[next]);
        std::chrono::milliseconds limit{0};
        for (std::size_t k = next + 1 - std::min(next + 1, files.size()); k <= next; ++k) {
            limit += slices[k].limit;
        }
        sent.emplace_back(
            next, bus_->start("NvmeAdminBatch",
                              {handle, static_cast<uint>(slices[next].count),
                               QVariant::fromValue(QDBusUnixFileDescriptor(files[next % files.size()]->descriptor())),
                               next > 0},
                              HelperBus::command_limit(limit)));
        ++next;
    };
    bool whole = true;
    while (whole && (next < slices.size() || !sent.empty())) {
        while (next < slices.size() && sent.size() < files.size()) {
            send_next();
        }
        const std::size_t k = sent.front().first;
        const QVariantList reply = sent.front().second.wait();
        sent.pop_front();
        const int issued = reply.value(0).toInt();
        outcome.issued += static_cast<std::size_t>(issued);
        outcome.last_result = reply.value(1).toInt();
        whole = outcome.last_result == 0 && issued == static_cast<int>(slices[k].count);
    }
    // The calls sent after a failed one end without issuing anything; their files are free once
    // they are answered.
    for (auto& call : sent) {
        call.second.wait();
    }
    spare_files_.give_back(files);
    return outcome;
}

HelperDeviceBackend::SpareFiles::Set HelperDeviceBackend::SpareFiles::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) {
        Set set;
        for (auto& file : set) {
            file = std::make_shared<SharedBatchFile>();
        }
        return set;
    }
    Set set = spare_.back();
    spare_.pop_back();
    return set;
}

void HelperDeviceBackend::SpareFiles::give_back(const Set& set)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < MAX_SPARE) {
        spare_.push_back(set);
    }
}

}  // namespace ondrel::helper
