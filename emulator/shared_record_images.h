#pragma once
// What the firmware models of both drive families build alike from the records they share:
// the bytes of a table of records, the event log (the header fields, then the entries) and the
// bad block a mark command names.

#include "disk/projects/shared_records.h"
#include "disk/record/value.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ondrel::emulator {

// The bytes of a table of records, in their order.
template <typename Entry>
Bytes table_bytes(const std::vector<Entry>& entries)
{
    Bytes bytes(entries.size() * sizeof(Entry));
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), entries.data(), bytes.size());
    }
    return bytes;
}

// The header's fields in front of the entry table (the header's padding is never sent).
Bytes event_log_image(const EVENT_LOG_HEADER& header, const Bytes& entries);

// The block a mark command's address names: block in bits 0-15, die in bits 16-23, plane in
// bits 24-31; `pda` is left 0.
BAD_BLOCK_INFO marked_bad_block(std::uint64_t address);

// "mark 0x..." as the drive's history records a mark command.
std::string mark_action(std::uint64_t address);

}  // namespace ondrel::emulator
