/*
 * Reads per-die error counts from either of two sources, chosen by the generation's row: a text
 * report, whose size is queried first, or a fixed block of 64-bit words. Both paths end in one
 * flat list, and a table that does not fit the expected form raises unecc_table_error.
 */
#include "disk/projects/sata_family/sx_unecc.h"

#include "disk/disk_cmd.h"
#include "disk/projects/record_limits.h"
#include "disk/projects/sata_family/sx_text_lines.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/standard/text_decoding.h"

#include <cstring>
#include <optional>

namespace ondrel {

namespace sx {

namespace {
constexpr std::size_t TEXT_SIZE_PAGE = 512;
constexpr std::size_t LINES_AFTER_HEADER = 2;
constexpr int TEXT_SIZE_QUERY = 3;
constexpr int TEXT_READ = 4;

std::optional<std::size_t> last_line_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    // Searches from the end, so the last match wins; testing before the decrement keeps the
    // unsigned index from wrapping, even with no lines.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (starts_with(lines[i], prefix)) {
            return i;
        }
    }
    return std::nullopt;
}

std::int64_t column(const std::vector<std::string>& fields, std::size_t index, const std::string& line)
{
    if (fields.size() <= index) {
        throw unecc_table_error("ECC table line without its counts: '" + line + "'");
    }
    try {
        // std::invalid_argument is not a std::runtime_error, so it is translated to reach the same
        // handlers as other table errors.
        return parse_decimal(fields[index]);
    } catch (const std::invalid_argument& error) {
        throw unecc_table_error(std::string("ECC table: ") + error.what());
    }
}

std::string read_table_text(DiskBase& base)
{
    Bytes size_page(TEXT_SIZE_PAGE, 0);
    base.read_vendor(ATA_VU_TEST_DETAILS, TEXT_SIZE_QUERY, 0, size_page);
    std::uint32_t size = 0;
    std::memcpy(&size, size_page.data(), sizeof size);
    // Refused here, before a zero-length read can be requested.
    if (size == 0) {
        throw unecc_table_error("empty ECC table text");
    }
    limits::require_at_most(base.driver().path(), "ECC table text size", size, limits::DRIVE_TEXT_BYTES);
    // The buffer may be longer than the text, so the decoder gets the reported size, not the
    // buffer's.
    Bytes text(base.disk().aligned(size), 0);
    base.read_vendor(ATA_VU_TEST_DETAILS, TEXT_READ, 0, text);
    return decode_utf8_strict(text.data(), size);
}
}  // namespace

Value unecc_from_text(const std::string& text)
{
    const std::vector<std::string> lines = split_lines(text);
    const auto header = last_line_starting(lines, UNECC_TABLE_HEADER);
    const auto end = last_line_starting(lines, UNECC_TABLE_END);
    if (!header || !end) {
        throw unecc_table_error("ECC table text without its header or total line");
    }
    Items ecc;
    Items unecc;
    for (std::size_t i = *header + LINES_AFTER_HEADER; i < *end; ++i) {
        const std::vector<std::string> fields = split_fields(lines[i]);
        // The text puts UNECC before ECC, the result the other way round: rows "0 5 12" and "1 0
        // 7" give 12, 7, 5, 0.
        ecc.emplace_back(column(fields, 2, lines[i]));
        unecc.emplace_back(column(fields, 1, lines[i]));
    }
    ecc.insert(ecc.end(), unecc.begin(), unecc.end());
    return Value::list(std::move(ecc));
}

Value unecc_from_words(const std::vector<std::uint64_t>& words, std::uint32_t dies)
{
    // Widened before doubling, so the product is not cut to 32 bits. Four dies need eight words,
    // and 128 dies use all 256.
    if (dies > S4_UNECC_MAX_DIES || 2 * static_cast<std::size_t>(dies) > words.size()) {
        throw unecc_table_error("die number " + std::to_string(dies) + " beyond the ECC table");
    }
    Items counts(words.begin(), words.begin() + 2 * static_cast<std::ptrdiff_t>(dies));
    return Value::list(std::move(counts));
}

}  // namespace sx

Value SxUser::read_unecc_table()
{
    if (generation().unecc == sx::UneccSource::test_details) {
        return sx::unecc_from_text(sx::read_table_text(*base_));
    }
    std::vector<std::uint64_t> words(sx::S4_UNECC_WORDS, 0);
    base_->read_vendor(ATA_VU_UNECC_TABLE, 0, 0, Buffer(words.data(), words.size() * sizeof(std::uint64_t)));
    return sx::unecc_from_words(words, read_device_configuration_info().die_number);
}

}  // namespace ondrel
