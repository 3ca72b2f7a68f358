#pragma once
// The SATA family's event log: a header naming the entry count, then a table of 16-byte
// entries that begins 16 bytes into the second transfer.

#include "disk/record/value.h"

#include <cstdint>
#include <string>

namespace ondrel::sx {

constexpr std::size_t EVENT_TABLE_OFFSET = 16;
constexpr std::uint16_t LAST_EVENT_ID = 34;

// The description of a reported id (1 to 34); ids 26 to 31 have an empty one.
const std::string& event_description(std::uint16_t id);
// The raw stamp in the drive's 65.536 ms unit as milliseconds, wrapped to 32 bits.
std::uint32_t event_stamp(std::uint32_t raw);
// {"event": list} from the second transfer; entries beyond `table` read as zero (not reported).
Record event_log_record(const Bytes& table, std::uint32_t entries);

}  // namespace ondrel::sx
