/*
 * Turns the drive's content into the byte layouts a host reads back: record tables, the event log,
 * statistics text, counter words and the panic log. Each builder works from its arguments alone
 * and returns a new buffer, so a change to the content shows in the next image built. Plain tables
 * go through table_bytes, while the panic log is laid out by hand with offsets worked out before
 * anything is written.
 */
#include "emulator/sata_family/sx_firmware_images.h"

#include "disk/projects/panic_records.h"
#include "emulator/shared_record_images.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
template <typename Field>
void put(Bytes& bytes, std::size_t offset, Field value)
{
    // Copied bytewise, so the offset needs no alignment; there is no bounds check, so the image
    // must already have its full size.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}
}  // namespace

Bytes sx_bad_block_image(const std::vector<sx::BAD_BLOCK_INFO>& table)
{
    Bytes image(sx::BAD_BLOCK_TABLE_ENTRIES * sizeof(sx::BAD_BLOCK_INFO), 0);
    // A longer table is cut at the fixed size; a shorter one, say 3 entries, gives 48 bytes of
    // records with zeros behind them.
    const std::size_t entries = std::min(table.size(), sx::BAD_BLOCK_TABLE_ENTRIES);
    std::memcpy(image.data(), table.data(), entries * sizeof(sx::BAD_BLOCK_INFO));
    return image;
}

Bytes sx_event_log_image(const SxDriveContent& content)
{
    sx::EVENT_LOG_HEADER header{};
    header.signature = content.event_signature;
    header.currTimeStamp = 0x12345;
    // A preset count replaces the real one, so the header can announce more or fewer entries than
    // follow it.
    header.maxSupportedLogEntryCnt =
        content.announced_events.value_or(static_cast<std::uint32_t>(content.events.size()));
    return event_log_image(header, table_bytes(content.events));
}

std::string sx_ecc_table_text(const SxDriveContent& content)
{
    if (content.ecc_text) {
        return *content.ecc_text;
    }
    std::string text = "ECC & UNECC statistics\nDie    UNECC    ECC\n------------------------\n";
    std::uint64_t unecc_total = 0;
    std::uint64_t ecc_total = 0;
    // Only dies with both counts get a row and enter the totals: ecc {5, 7, 9} with unecc {0, 1}
    // lists dies 0 and 1 and totals 12 and 1.
    const std::size_t dies = std::min(content.ecc.size(), content.unecc.size());
    for (std::size_t die = 0; die < dies; ++die) {
        text += std::to_string(die) + "    " + std::to_string(content.unecc[die]) + "    " +
                std::to_string(content.ecc[die]) + "\n";
        unecc_total += content.unecc[die];
        ecc_total += content.ecc[die];
    }
    text += "UNECC total count: " + std::to_string(unecc_total) + "\n";
    text += "ECC total count: " + std::to_string(ecc_total) + "\n";
    return text;
}

Bytes sx_build_info_image(const SxDriveContent& content)
{
    Bytes image(content.build_info.begin(), content.build_info.end());
    image.push_back(0);
    return image;
}

Bytes sx_pec_table_image(const SxDriveContent& content)
{
    return table_bytes(content.pec_table);
}

Bytes sx_ecc_word_image(const SxDriveContent& content)
{
    std::vector<std::uint64_t> words = content.ecc;
    words.insert(words.end(), content.unecc.begin(), content.unecc.end());
    // Fixes the size at 2048 bytes by padding or cutting. The UNECC counts start right behind the
    // ECC counts, so with 16 dies they begin at word 16.
    words.resize(256, 0);
    return table_bytes(words);
}

Bytes sx_panic_log_image(const std::string& text)
{
    constexpr std::size_t table = PANIC_HEADER_FIELDS;
    const std::uint32_t sections = text.empty() ? 1 : 2;
    // Order in the image: header, section table, 64 register bytes left zero, text. A 10-byte text
    // gives two table entries, starts at data + 64 and makes the image data + 74 bytes long.
    const std::size_t data = table + sections * sizeof(PANIC_SECTION_HEADER);
    Bytes image(data + 64 + text.size(), 0);
    put(image, offsetof(PANIC_HEADER, magicNum), std::uint32_t{0x50414E43});
    put(image, offsetof(PANIC_HEADER, headerSize), static_cast<std::uint32_t>(PANIC_HEADER_FIELDS));
    put(image, offsetof(PANIC_HEADER, payloadSize), static_cast<std::uint32_t>(image.size() - table));
    put(image, offsetof(PANIC_HEADER, sectionEntries), sections);
    put(image, offsetof(PANIC_HEADER, sectionTableOffset), static_cast<std::uint32_t>(table));
    put(image, offsetof(PANIC_HEADER, sectionHeaderSize), static_cast<std::uint32_t>(sizeof(PANIC_SECTION_HEADER)));
    const PANIC_SECTION_HEADER registers{1, 0, static_cast<std::uint32_t>(data), 64, 0};
    put(image, table, registers);
    if (!text.empty()) {
        const PANIC_SECTION_HEADER message{PANIC_TEXT_SECTION, 0, static_cast<std::uint32_t>(data + 64),
                                           static_cast<std::uint32_t>(text.size()), 0};
        put(image, table + sizeof(PANIC_SECTION_HEADER), message);
        std::memcpy(image.data() + data + 64, text.data(), text.size());
    }
    return image;
}

}  // namespace ondrel::emulator
