/*
 * Reads the drive's event log and converts it to records. A first read fetches only the header,
 * whose signature and entry count are checked before the count sizes the buffer for a second read
 * with the same command. The entries are then copied out, filtered by id and given a converted
 * time stamp and a description.
 */
#include "disk/projects/nvme_family/vt_event_log.h"

#include "disk/disk_cmd.h"
#include "disk/errors.h"
#include "disk/projects/nvme_family/vt_event_descriptions.h"
#include "disk/projects/record_limits.h"

#include <algorithm>
#include <cstring>

namespace ondrel::vt {

namespace {

constexpr std::uint16_t FIRST_EVENT_ID = 1;
constexpr std::uint16_t LAST_EVENT_ID = 254;

// The names shift by one: param1 of the entry becomes "param0", and param2 becomes "param1".
Record event_record(const N7_EVENT_LOG_ENTRY& entry)
{
    return Record{{"id", entry.eventId},
                  {"time stamp", event_time_stamp(entry.timeStamp)},
                  {"param0", entry.param1},
                  {"param1", entry.param2},
                  {"desc", event_description(entry.eventId)}};
}

}  // namespace

std::uint32_t event_time_stamp(std::uint32_t drive_stamp)
{
    // The product needs 64 bits: a stamp of 65536 gives 4294967296 / 1000 = 4294967, whereas a
    // 32-bit product would wrap to 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(drive_stamp) * 65536 / 1000);
}

Items event_records(const Bytes& answer, std::uint32_t entries)
{
    Items events;
    if (answer.size() < EVENT_LOG_HEADER_FIELDS) {
        return events;
    }
    // The division drops a partial entry at the end, and the smaller of the two counts wins.
    const std::size_t inside = (answer.size() - EVENT_LOG_HEADER_FIELDS) / sizeof(N7_EVENT_LOG_ENTRY);
    const std::size_t count = std::min<std::size_t>(entries, inside);
    for (std::size_t i = 0; i < count; ++i) {
        N7_EVENT_LOG_ENTRY entry{};
        std::memcpy(&entry, answer.data() + EVENT_LOG_HEADER_FIELDS + i * sizeof entry, sizeof entry);
        // Id 0, as found in zero-filled slots, is skipped, as are ids from 255 up.
        if (entry.eventId >= FIRST_EVENT_ID && entry.eventId <= LAST_EVENT_ID) {
            events.emplace_back(event_record(entry));
        }
    }
    return events;
}

Record read_event_log(DiskBase& base)
{
    EVENT_LOG_HEADER header{};
    base.read_vendor(NVME_VU_EVENT_LOG, 0, 0, header);
    if (header.signature != EVENT_LOG_SIGNATURE) {
        throw report_tool_error("Unknown event log header");
    }
    const std::uint32_t entries = header.maxSupportedLogEntryCnt;
    limits::require_at_most(base.driver().path(), "event log maxSupportedLogEntryCnt", entries,
                            limits::EVENT_LOG_ENTRIES);
    Bytes answer(base.disk().aligned(static_cast<std::size_t>(entries) * sizeof(N7_EVENT_LOG_ENTRY)), 0);
    base.read_vendor(NVME_VU_EVENT_LOG, 0, 0, answer);
    return Record{{"event", Value::list(event_records(answer, entries))}};
}

}  // namespace ondrel::vt
