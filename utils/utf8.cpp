/*
 * Decodes, encodes and checks UTF-8 by one set of rules: the lead byte fixes the length and the
 * range of the second byte, and later bytes need only be continuations. Validation skips ASCII in
 * words and decodes the rest step by step. Repair validates first and rebuilds the text only when
 * that fails.
 */
#include "utils/utf8.h"

#include <cstdint>
#include <cstring>

namespace ondrel {

namespace {

struct LeadByte {
    std::size_t length;       // 0: cannot start a character
    std::uint8_t second_low;  // allowed range of the second byte
    std::uint8_t second_high;
};

// The narrowed second bytes shut out what the length alone would let through: below A0 after E0
// and below 90 after F0 are overlong forms, above 9F after ED are surrogates, and above 8F after
// F4 lies past U+10FFFF. C0 and C1 could only start overlong forms, so they fall through to length
// 0.
LeadByte classify_lead(std::uint8_t byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

bool is_continuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// Where the run of plain ASCII starting at `position` ends, taken eight bytes at a time (the
// last few bytes of the run are left to the caller): the bulk of every sealed file.
std::size_t skip_ascii_words(std::string_view text, std::size_t position)
{
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    std::uint64_t eight = 0;
    // The subtraction cannot wrap: position starts within the text and grows only by words that
    // fit.
    while (text.size() - position >= sizeof eight) {
        std::memcpy(&eight, text.data() + position, sizeof eight);
        if ((eight & high_bits) != 0) {
            break;
        }
        position += sizeof eight;
    }
    return position;
}

}  // namespace

Utf8Step decode_utf8(std::string_view text, std::size_t position)
{
    const auto lead = static_cast<std::uint8_t>(text[position]);
    if (lead < 0x80)
        return {lead, 1, true};
    const LeadByte shape = classify_lead(lead);
    if (shape.length == 0)
        return {replacement_character, 1, false};

    // Keeps the payload bits of the lead: for E2 82 AC the mask is 0F and leaves 2, and the loop
    // then gives 82 and 20AC (hex).
    char32_t code_point = lead & (0xFF >> (shape.length + 1));
    for (std::size_t i = 1; i < shape.length; ++i) {
        if (position + i >= text.size())
            return {replacement_character, i, false};
        const auto byte = static_cast<std::uint8_t>(text[position + i]);
        bool allowed = i == 1 ? byte >= shape.second_low && byte <= shape.second_high : is_continuation(byte);
        // The offending byte is not counted in the length, since it may start the next character.
        if (!allowed)
            return {replacement_character, i, false};
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, shape.length, true};
}

void append_utf8(std::string& out, char32_t code_point)
{
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        code_point = replacement_character;
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();) {
        position = skip_ascii_words(text, position);
        if (position == text.size()) {
            break;
        }
        const Utf8Step step = decode_utf8(text, position);
        if (!step.valid) {
            return false;
        }
        position += step.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string valid;
    // Each replaced byte becomes three, so the spare eight cover four replacements before the
    // string may have to grow.
    valid.reserve(text.size() + 8);
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Step step = decode_utf8(text, position);
        if (step.valid) {
            valid.append(text.substr(position, step.length));
            position += step.length;
        } else {
            append_utf8(valid, replacement_character);
            // Moving by step.length would give fewer marks: E2 82 41 fails as one step of two
            // bytes, yet yields two U+FFFD before the "A".
            ++position;  // every byte that starts no character stands for one U+FFFD
        }
    }
    return valid;
}

}  // namespace ondrel
