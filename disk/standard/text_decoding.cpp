/*
 * Turns the raw bytes of drive text fields into trimmed strings. Both decoders walk the text in
 * decode_utf8 steps and differ in what an invalid step does: one throws, the other skips it.
 * swap_word decodes before it strips, while nvme_text_field strips first, so error positions there
 * count from the trimmed text.
 */
#include "disk/standard/text_decoding.h"

#include "utils/utf8.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace ondrel {

namespace {
std::string describe(std::size_t position, std::uint8_t byte)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", byte);
    return std::string("'utf-8' codec can't decode byte ") + hex + " in position " + std::to_string(position);
}
}  // namespace

text_decode_error::text_decode_error(std::size_t position, std::uint8_t byte)
    : std::runtime_error(describe(position, byte))
{}

std::string decode_utf8_strict(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t position = 0; position < size;) {
        const Utf8Step step = decode_utf8(text, position);
        if (!step.valid) {
            throw text_decode_error(position, data[position]);
        }
        position += step.length;
    }
    return std::string(text);
}

std::string decode_utf8_dropping(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string kept;
    for (std::size_t position = 0; position < size;) {
        const Utf8Step step = decode_utf8(text, position);
        if (step.valid) {
            kept.append(text.substr(position, step.length));
        }
        // Moves on after invalid steps too, so the loop depends on decode_utf8 giving them a
        // non-zero length.
        position += step.length;
    }
    return kept;
}

std::string strip(const std::string& text, const std::string& characters)
{
    const auto first = text.find_first_not_of(characters);
    // Text made up only of stripped characters ends here; substr would throw on npos.
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

const std::string& ascii_whitespace()
{
    static const std::string characters = " \t\n\r\v\f";
    return characters;
}

std::string swap_word(Bytes& data)
{
    // Comparing i + 1 avoids size() - 1, which would wrap around for an empty buffer.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        std::swap(data[i], data[i + 1]);
    }
    // The explicit length 2 keeps the zero byte in the set; a plain C string would end before it.
    return strip(decode_utf8_strict(data.data(), data.size()), std::string(" \0", 2));
}

std::string nvme_text_field(const std::uint8_t* field, std::size_t width, bool drop_undecodable)
{
    // Without a zero byte, find returns field + width and the full width is used.
    const std::uint8_t* end = std::find(field, field + width, 0);
    const std::string raw(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
    const std::string trimmed = strip(raw, ascii_whitespace());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    return drop_undecodable ? decode_utf8_dropping(bytes, trimmed.size()) : decode_utf8_strict(bytes, trimmed.size());
}

}  // namespace ondrel
