#include "disk/projects/panic_log.h"

#include "disk/projects/panic_records.h"
#include "disk/projects/record_limits.h"
#include "disk/standard/text_decoding.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

namespace {
std::uint32_t u32_at(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool inside(std::uint64_t offset, std::uint64_t size, std::size_t total)
{
    return offset <= total && size <= total - offset;
}
}  // namespace

std::optional<std::string> panic_text(const Bytes& log, const std::optional<std::string>& without_text)
{
    if (log.size() < PANIC_HEADER_FIELDS) {
        throw panic_log_error("panic log shorter than its header");
    }
    const std::uint32_t entries = u32_at(log, offsetof(PANIC_HEADER, sectionEntries));
    const std::uint32_t table = u32_at(log, offsetof(PANIC_HEADER, sectionTableOffset));
    if (!inside(table, static_cast<std::uint64_t>(entries) * sizeof(PANIC_SECTION_HEADER), log.size())) {
        throw panic_log_error("panic section table outside the log");
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        PANIC_SECTION_HEADER section{};
        std::memcpy(&section, log.data() + table + i * sizeof section, sizeof section);
        if (section.type != PANIC_TEXT_SECTION) {
            continue;
        }
        if (!inside(section.dataOffset, section.dataSize, log.size())) {
            throw panic_log_error("panic text section outside the log");
        }
        return decode_utf8_strict(log.data() + section.dataOffset, section.dataSize);
    }
    return without_text;
}

std::optional<std::string> read_panic_log(DiskBase& base, const PanicLogReader& reader)
{
    Bytes size_query(reader.size_buffer, 0);
    base.read_vendor(reader.code, 0, 0, size_query);
    const std::uint32_t announced = u32_at(size_query, 0);
    limits::require_at_most(base.driver().path(), "panic log size", announced, limits::PANIC_LOG_BYTES);
    const std::size_t length = base.disk().aligned(announced);
    if (length == 0) {
        return std::nullopt;
    }
    Bytes log(length, 0);
    std::uint64_t lba = 0;
    for (std::size_t read = 0; read < length;) {
        const std::size_t size = std::min(PANIC_CHUNK, length - read);
        base.read_vendor(reader.code, 1, lba, Buffer(log.data() + read, size));
        read += size;
        lba += size / 512;
    }
    return panic_text(log, reader.without_text);
}

}  // namespace ondrel
