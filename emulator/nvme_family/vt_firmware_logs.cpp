// Log answers of the NVMe family's firmware models: internal SMART and the P4 snapshots, the
// event log, the panic log and the JFS logs.

#include "disk/disk_cmd.h"
#include "disk/projects/nvme_family/vt_size_query.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "emulator/nvme_family/vt_vendor_reply.h"
#include "emulator/shared_record_images.h"

namespace ondrel::emulator {

namespace {

constexpr int PANIC_SIZE_SUB = 0;
constexpr int PANIC_DATA_SUB = 1;
constexpr std::size_t SECTOR = 512;
constexpr int FIRST_SNAPSHOT = 1;
constexpr int LAST_SNAPSHOT = 4;
constexpr int JFS_LOGS = 3;

}  // namespace

std::uint16_t VtDrive::internal_smart(const NvmeVendorCall& call)
{
    if (call.sub == 0) {
        return send_record(call, content.internal_smart);
    }
    // Sub-commands 1 to 4 select snapshots[0] to snapshots[3], so 1 is the runtime snapshot and 4
    // the life time one. Sub-command 0 above works for every generation.
    if (generation().jobs.smart_snapshots && call.sub >= FIRST_SNAPSHOT && call.sub <= LAST_SNAPSHOT) {
        return send_record(call, content.snapshots[static_cast<std::size_t>(call.sub - FIRST_SNAPSHOT)]);
    }
    return NVME_STATUS_INVALID_FIELD;
}

// The header is built at each call, so changes to content.events show at once. The capacity is
// only reported; it does not limit the entries sent.
std::uint16_t VtDrive::event_log(const NvmeVendorCall& call)
{
    vt::EVENT_LOG_HEADER header{};
    header.signature = content.event_signature;
    header.version = 1;
    // The index equals the number of entries, one past the last. It has 16 bits, so 65536 events
    // would give 0.
    header.currNotificationEventIdx = static_cast<std::uint16_t>(content.events.size());
    header.currTimeStamp = content.event_time_stamp;
    header.maxSupportedLogEntryCnt = content.event_capacity;
    return send(call, event_log_image(header, table_bytes(content.events)));
}

std::uint16_t VtDrive::panic_log(const NvmeVendorCall& call)
{
    if (call.sub == PANIC_SIZE_SUB) {
        // The announced size replaces only this number. The data sub-command still serves the real
        // log, which lets a test make the two disagree. An empty log answers 0.
        const auto size = content.announced_panic_size.value_or(static_cast<std::uint32_t>(content.panic_log.size()));
        return send(call, page_with(0, size));
    }
    if (call.sub == PANIC_DATA_SUB) {
        // The LBA counts sectors: LBA 2 starts at byte 1024 of the log.
        return send(call, content.panic_log, static_cast<std::size_t>(call.lba) * SECTOR);
    }
    return NVME_STATUS_INVALID_FIELD;
}

std::uint16_t VtDrive::jfs_log(const NvmeVendorCall& call)
{
    // A generation without this journal does not know the command at all, hence an invalid opcode;
    // a wrong log number is an invalid field.
    if (generation().jobs.journal != JournalLog::jfs) {
        return NVME_STATUS_INVALID_OPCODE;
    }
    if (call.sub < 0 || call.sub >= JFS_LOGS) {
        return NVME_STATUS_INVALID_FIELD;
    }
    const std::string& log = content.jfs_logs[static_cast<std::size_t>(call.sub)];
    // One reserved LBA asks for the size. Any other value is a byte offset into the log, unlike
    // the sector count of the panic log: LBA 512 starts at byte 512.
    if (call.lba == vt::SIZE_QUERY_LBA) {
        return send(call, page_with(0, static_cast<std::uint32_t>(log.size())));
    }
    return send(call, reinterpret_cast<const std::uint8_t*>(log.data()), log.size(),
                static_cast<std::size_t>(call.lba));
}

}  // namespace ondrel::emulator
