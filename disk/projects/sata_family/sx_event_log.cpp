#include "disk/projects/sata_family/sx_event_log.h"

#include "disk/disk_cmd.h"
#include "disk/projects/record_limits.h"
#include "disk/projects/sata_family/sx_records.h"
#include "disk/projects/sata_family/sx_user.h"

#include <array>
#include <cstring>

namespace ondrel {

namespace sx {

namespace {
const std::array<std::string, LAST_EVENT_ID + 1> DESCRIPTIONS = {
    "",
    "UECC event",
    "Grown bad block event",
    "Program fail event",
    "Erase fail event",
    "Interface error event",
    "SATA link downgrade event",
    "Read P2L UECC event",
    "TCG-OPAL read error event",
    "TCG-OPAL write error event",
    "RAID rebuild event",
    "Error handler event",
    "Map band uecc event",
    "Map backward fail event",
    "Log read fail event",
    "PEC gap critical event",
    "ESATA command exec error event",
    "ESATA xport int event",
    "ESATA error event",
    "ESATA message log event",
    "ESATA reset event",
    "ESATA command proc error event",
    "ESATA command abort error event",
    "ESATA other error event",
    "ESATA command received error event",
    "FW non-exec error event",
    "",
    "",
    "",
    "",
    "",
    "",
    "Last recovery fail event",
    "Recover data assert event",
    "Data bad row-page event",
};

sx::EVENT_LOG_ENTRY entry_at(const Bytes& table, std::size_t index)
{
    sx::EVENT_LOG_ENTRY entry{};
    const std::size_t offset = EVENT_TABLE_OFFSET + index * sizeof entry;
    if (offset <= table.size() && sizeof entry <= table.size() - offset) {
        std::memcpy(&entry, table.data() + offset, sizeof entry);
    }
    return entry;
}

bool is_reported(std::uint16_t id)
{
    return id >= 1 && id <= LAST_EVENT_ID;
}
}  // namespace

const std::string& event_description(std::uint16_t id)
{
    return DESCRIPTIONS.at(id);
}

std::uint32_t event_stamp(std::uint32_t raw)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(raw) * 65536 / 1000);
}

Record event_log_record(const Bytes& table, std::uint32_t entries)
{
    Items events;
    for (std::size_t k = 0; k < entries; ++k) {
        const sx::EVENT_LOG_ENTRY entry = entry_at(table, k);
        if (!is_reported(entry.eventId)) {
            continue;
        }
        events.emplace_back(Record{{"id", entry.eventId},
                                   {"time stamp", event_stamp(entry.timeStamp)},
                                   {"param0", entry.param1},
                                   {"param1", entry.param2},
                                   {"desc", event_description(entry.eventId)}});
    }
    return Record{{"event", Value::list(std::move(events))}};
}

}  // namespace sx

Record SxUser::read_event_log()
{
    sx::EVENT_LOG_HEADER header{};
    base_->read_vendor(ATA_VU_EVENT_LOG, 0, 0, header);
    if (header.signature != sx::EVENT_LOG_SIGNATURE) {
        throw report_tool_error("Unknown event log header");
    }
    const std::uint32_t entries = header.maxSupportedLogEntryCnt;
    limits::require_at_most(base_->driver().path(), "event log maxSupportedLogEntryCnt", entries,
                            limits::EVENT_LOG_ENTRIES);
    Bytes table(base_->disk().aligned(sizeof(sx::EVENT_LOG_ENTRY) * static_cast<std::size_t>(entries)), 0);
    if (!table.empty()) {
        base_->read_vendor(ATA_VU_EVENT_LOG, 0, 0, table);
    }
    return sx::event_log_record(table, entries);
}

}  // namespace ondrel
