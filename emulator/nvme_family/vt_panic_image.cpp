/*
 * Builds a panic log in a zero-filled buffer by patching fixed offsets: the header fields, the
 * section table right behind them, the register bytes after the header page and the optional text
 * after those. The two move functions then damage a finished log by overwriting a single offset in
 * it. They check no bounds, so the log they get must hold at least the header page.
 */
#include "emulator/nvme_family/vt_panic_image.h"

#include "disk/projects/panic_records.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {

constexpr std::uint32_t PANIC_MAGIC = 0x434E4150;  // "PANC"
constexpr std::uint32_t REGISTER_SECTION = 1;
constexpr std::uint32_t SECTION_TABLE = PANIC_HEADER_FIELDS;
constexpr std::uint32_t REGISTER_DATA = sizeof(PANIC_HEADER);
constexpr std::uint32_t REGISTER_SIZE = 64;
constexpr std::uint32_t TEXT_DATA = REGISTER_DATA + REGISTER_SIZE;
// Past the end of any log a host reads (logs are read in whole pages).
constexpr std::uint32_t FAR_OUTSIDE = 0xFFFFF000;

void put_section(Bytes& log, std::size_t index, const PANIC_SECTION_HEADER& section)
{
    std::memcpy(log.data() + SECTION_TABLE + index * sizeof section, &section, sizeof section);
}

PANIC_HEADER header_of(std::size_t size, std::uint32_t sections)
{
    PANIC_HEADER header{};
    header.magicNum = PANIC_MAGIC;
    header.headerVersion = 1;
    header.headerSize = SECTION_TABLE;
    // Counts what follows the header page. `size` must be at least sizeof(PANIC_HEADER) or the
    // subtraction wraps; the caller never passes less than TEXT_DATA.
    header.payloadSize = static_cast<std::uint32_t>(size - sizeof(PANIC_HEADER));
    header.maxPayloadSize = 0x40000;
    header.sectionEntries = sections;
    header.sectionTableOffset = SECTION_TABLE;
    header.sectionHeaderSize = static_cast<std::uint32_t>(sizeof(PANIC_SECTION_HEADER));
    header.exceptionCpu = 1;
    std::memcpy(header.firmwareRevision, "FW000001", sizeof header.firmwareRevision);
    return header;
}

}  // namespace

Bytes vt_panic_log_image(const std::optional<std::string>& text, std::size_t size)
{
    // A `size` too small for the sections is raised to fit: 10 bytes of text with size 0 give
    // TEXT_DATA + 10 bytes, so the payload is 64 + 10 = 74.
    const std::size_t used = TEXT_DATA + (text ? text->size() : 0);
    Bytes log(std::max(size, used), 0);
    const PANIC_HEADER header = header_of(log.size(), text ? 2 : 1);
    // Copies the fields alone, because the section table occupies the bytes of the header page
    // right after them.
    std::memcpy(log.data(), &header, PANIC_HEADER_FIELDS);
    put_section(log, 0, {REGISTER_SECTION, 0, REGISTER_DATA, REGISTER_SIZE, 0});
    for (std::size_t i = 0; i < REGISTER_SIZE; ++i) {
        log[REGISTER_DATA + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    if (text) {
        put_section(log, 1, {PANIC_TEXT_SECTION, 0, TEXT_DATA, static_cast<std::uint32_t>(text->size()), 0});
        std::copy(text->begin(), text->end(), log.begin() + TEXT_DATA);
    }
    return log;
}

void move_panic_sections_outside(Bytes& log)
{
    const std::uint32_t outside = FAR_OUTSIDE;
    std::memcpy(log.data() + offsetof(PANIC_HEADER, sectionTableOffset), &outside, sizeof outside);
}

void move_panic_text_outside(Bytes& log)
{
    const std::uint32_t outside = FAR_OUTSIDE;
    // Entry 1 describes the text just when the log was built with text; without it, the entry
    // count of 1 leaves these bytes out of the table.
    const std::size_t text_section = SECTION_TABLE + sizeof(PANIC_SECTION_HEADER);
    std::memcpy(log.data() + text_section + offsetof(PANIC_SECTION_HEADER, dataOffset), &outside, sizeof outside);
}

}  // namespace ondrel::emulator
