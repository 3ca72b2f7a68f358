#pragma once
// The panic log a drive keeps after a firmware panic: a header, a table of sections, and
// sections whose type 4 holds the panic text.

#include <cstddef>
#include <cstdint>

namespace ondrel {

struct PANIC_HEADER {
    std::uint32_t magicNum;
    std::uint32_t headerVersion;
    std::uint32_t headerSize;
    std::uint32_t payloadSize;
    std::uint32_t maxPayloadSize;
    std::uint32_t sectionEntries;
    std::uint32_t sectionTableOffset;
    std::uint32_t sectionHeaderSize;
    std::uint32_t exceptionCpu;
    std::uint8_t firmwareRevision[8];
    std::uint32_t dataEncoding;
    std::uint32_t flags;
    std::uint32_t rsvd0;
    std::uint32_t rsvd1;
    std::uint32_t rsvd2;
    std::uint8_t padding[4032];
};
static_assert(sizeof(PANIC_HEADER) == 4096);
static_assert(offsetof(PANIC_HEADER, sectionEntries) == 20);
static_assert(offsetof(PANIC_HEADER, sectionTableOffset) == 24);
static_assert(offsetof(PANIC_HEADER, sectionHeaderSize) == 28);
static_assert(offsetof(PANIC_HEADER, exceptionCpu) == 32);
static_assert(offsetof(PANIC_HEADER, firmwareRevision) == 36);
static_assert(offsetof(PANIC_HEADER, dataEncoding) == 44);
static_assert(offsetof(PANIC_HEADER, flags) == 48);
static_assert(offsetof(PANIC_HEADER, rsvd0) == 52);
static_assert(offsetof(PANIC_HEADER, padding) == 64);

// The part of the header the readers need: the first 64 bytes.
constexpr std::size_t PANIC_HEADER_FIELDS = 64;

struct PANIC_SECTION_HEADER {
    std::uint32_t type;
    std::uint32_t flags;
    std::uint32_t dataOffset;
    std::uint32_t dataSize;
    std::uint32_t value;
};
static_assert(sizeof(PANIC_SECTION_HEADER) == 20);
static_assert(offsetof(PANIC_SECTION_HEADER, dataOffset) == 8);
static_assert(offsetof(PANIC_SECTION_HEADER, dataSize) == 12);
static_assert(offsetof(PANIC_SECTION_HEADER, value) == 16);

constexpr std::uint32_t PANIC_TEXT_SECTION = 4;

}  // namespace ondrel
