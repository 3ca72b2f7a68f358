#pragma once
// The event log of the maker's drives (header and entries) and the two die descriptions of the
// NVMe family: the computed table of older generations and the geometry a P4 drive reports.

#include <cstddef>
#include <cstdint>

namespace ondrel::vt {

constexpr std::uint16_t EVENT_LOG_SIGNATURE = 60304;  // 0xEB90
// The header fields in front of the entry table.
constexpr std::size_t EVENT_LOG_HEADER_FIELDS = 16;

struct EVENT_LOG_HEADER {
    std::uint16_t signature;
    std::uint16_t version;
    std::uint16_t currNotificationEventIdx;
    std::uint16_t currCriticalEventIdx;
    std::uint32_t currTimeStamp;
    std::uint32_t maxSupportedLogEntryCnt;
    std::uint8_t padding[4080];
};
static_assert(sizeof(EVENT_LOG_HEADER) == 4096);
static_assert(offsetof(EVENT_LOG_HEADER, signature) == 0);
static_assert(offsetof(EVENT_LOG_HEADER, version) == 2);
static_assert(offsetof(EVENT_LOG_HEADER, currNotificationEventIdx) == 4);
static_assert(offsetof(EVENT_LOG_HEADER, currCriticalEventIdx) == 6);
static_assert(offsetof(EVENT_LOG_HEADER, currTimeStamp) == 8);
static_assert(offsetof(EVENT_LOG_HEADER, maxSupportedLogEntryCnt) == 12);
static_assert(offsetof(EVENT_LOG_HEADER, padding) == EVENT_LOG_HEADER_FIELDS);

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

// Channel, CE and LUN of one die, computed from the NAND geometry.
struct DIE_INFO {
    std::uint8_t chn;
    std::uint8_t dev;
    std::uint8_t lun;
    std::uint8_t rsvd;
};
static_assert(sizeof(DIE_INFO) == 4);
static_assert(offsetof(DIE_INFO, chn) == 0);
static_assert(offsetof(DIE_INFO, dev) == 1);
static_assert(offsetof(DIE_INFO, lun) == 2);
static_assert(offsetof(DIE_INFO, rsvd) == 3);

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
