#pragma once
// The event log of the maker's drives (header and entries) and the two die descriptions of the
// NVMe family: the computed table of older generations and the geometry a P4 drive reports.

#include <cstddef>
#include <cstdint>

#include "disk/projects/shared_records.h"

namespace ondrel::vt {

using ondrel::EVENT_LOG_HEADER;
using ondrel::EVENT_LOG_HEADER_FIELDS;
using ondrel::EVENT_LOG_SIGNATURE;

struct N7_EVENT_LOG_ENTRY {
    std::uint32_t timeStamp;
    std::uint32_t param1;
    std::uint32_t param2;
    std::uint16_t eventId;
    std::uint8_t header;
    std::uint8_t cpuId;
};
static_assert(sizeof(N7_EVENT_LOG_ENTRY) == 16);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, timeStamp) == 0);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, param1) == 4);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, param2) == 8);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, eventId) == 12);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, header) == 14);
static_assert(offsetof(N7_EVENT_LOG_ENTRY, cpuId) == 15);

using ondrel::DIE_INFO;

// Channel, device (CE) and LUN of one die as a P4 drive reports them.
struct DIE_GEOMETRY_INFO {
    std::uint32_t chn;
    std::uint32_t dev;
    std::uint32_t lun;
};
static_assert(sizeof(DIE_GEOMETRY_INFO) == 12);
static_assert(offsetof(DIE_GEOMETRY_INFO, chn) == 0);
static_assert(offsetof(DIE_GEOMETRY_INFO, dev) == 4);
static_assert(offsetof(DIE_GEOMETRY_INFO, lun) == 8);

// A P4 die answer is 1024 words: the count, two unused words, then one triple per die.
constexpr std::size_t P4_DIE_ANSWER_WORDS = 1024;
constexpr std::size_t P4_MAX_DIES = 340;

}  // namespace ondrel::vt
