#pragma once
// The device records both drive families answer with the very same layout: the event-log
// header, a die of the computed die table and a bad-block entry. Each family's namespace names
// them too, so family code reads as before.

#include <cstddef>
#include <cstdint>

namespace ondrel {

constexpr std::uint16_t EVENT_LOG_SIGNATURE = 0xEB90;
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

// One bad block; a P4 table ends at the first entry whose `pda` is BAD_BLOCK_TABLE_END.
struct BAD_BLOCK_INFO {
    std::uint32_t pda;
    std::uint32_t die;
    std::uint32_t plane;
    std::uint32_t block;
};
static_assert(sizeof(BAD_BLOCK_INFO) == 16);
static_assert(offsetof(BAD_BLOCK_INFO, pda) == 0);
static_assert(offsetof(BAD_BLOCK_INFO, die) == 4);
static_assert(offsetof(BAD_BLOCK_INFO, plane) == 8);
static_assert(offsetof(BAD_BLOCK_INFO, block) == 12);

}  // namespace ondrel
