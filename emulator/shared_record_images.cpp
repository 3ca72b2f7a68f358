/*
 * Builds the event log, bad block entry and history text that the drive models share, each from
 * its arguments alone.
 */
#include "emulator/shared_record_images.h"

#include <algorithm>
#include <cstdio>

namespace ondrel::emulator {

Bytes event_log_image(const EVENT_LOG_HEADER& header, const Bytes& entries)
{
    Bytes log(EVENT_LOG_HEADER_FIELDS + entries.size(), 0);
    std::memcpy(log.data(), &header, EVENT_LOG_HEADER_FIELDS);
    std::copy(entries.begin(), entries.end(), log.begin() + EVENT_LOG_HEADER_FIELDS);
    return log;
}

BAD_BLOCK_INFO marked_bad_block(std::uint64_t address)
{
    BAD_BLOCK_INFO entry{};
    // For example, 0x02010005 gives block 5, die 1 and plane 2; address bits above 31 are dropped.
    entry.block = static_cast<std::uint32_t>(address & 0xFFFF);
    entry.die = static_cast<std::uint32_t>((address >> 16) & 0xFF);
    entry.plane = static_cast<std::uint32_t>((address >> 24) & 0xFF);
    return entry;
}

std::string mark_action(std::uint64_t address)
{
    char text[32];
    // The longest text, 7 characters and 16 hex digits, fits with its terminating zero.
    std::snprintf(text, sizeof text, "mark 0x%llx", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace ondrel::emulator
