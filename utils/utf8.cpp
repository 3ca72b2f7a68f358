#include "utils/utf8.h"

#include <cstddef>

namespace ondrel {

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// The length of the sequence starting at `lead` and the range its second byte must fall into.
struct SequenceShape {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

SequenceShape shape_of(unsigned char lead)
{
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The length of the well-formed sequence at `position`, or 0 when there is none.
std::size_t sequence_length_at(std::string_view text, std::size_t position)
{
    const SequenceShape shape = shape_of(static_cast<unsigned char>(text[position]));
    if (shape.length == 0 || position + shape.length > text.size()) {
        return 0;
    }
    if (shape.length > 1) {
        const auto second = static_cast<unsigned char>(text[position + 1]);
        if (second < shape.second_low || second > shape.second_high) {
            return 0;
        }
        for (std::size_t k = 2; k < shape.length; ++k) {
            if (!is_continuation(static_cast<unsigned char>(text[position + k]))) {
                return 0;
            }
        }
    }
    return shape.length;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t length = sequence_length_at(text, position);
        if (length == 0) {
            return false;
        }
        position += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string valid;
    valid.reserve(text.size() + 8);
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t length = sequence_length_at(text, position);
        if (length == 0) {
            valid.append(replacement_character);
            ++position;
        } else {
            valid.append(text.substr(position, length));
            position += length;
        }
    }
    return valid;
}

}  // namespace ondrel
