#pragma once
// The event log of the NVMe family: a header naming the number of entries, then the entry
// table, read with the same command twice.

#include "disk/disk_base.h"
#include "disk/projects/nvme_family/vt_event_records.h"
#include "disk/record/value.h"

#include <cstdint>

namespace ondrel::vt {

// The drive's time stamp in the tool's unit: × 65536 ÷ 1000, fraction dropped, modulo 2^32.
std::uint32_t event_time_stamp(std::uint32_t drive_stamp);

// The event records of an answer whose entry table starts after the header fields: only whole
// entries inside the answer, only ids 1 to 254, in answer order.
Items event_records(const Bytes& answer, std::uint32_t entries);

// {"event": [{"id", "time stamp", "param0", "param1", "desc"}, ...]}. A header whose signature
// is not EVENT_LOG_SIGNATURE fails with report_tool_error("Unknown event log header").
Record read_event_log(DiskBase& base);

}  // namespace ondrel::vt
