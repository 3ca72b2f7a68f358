#pragma once
// UTF-8: decoding one character at a time, encoding, and validation of raw bytes. Decoding is
// lenient: an ill-formed sequence yields U+FFFD and spans its maximal well-formed prefix (at
// least one byte), as Unicode recommends, so decoding always moves forward.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Step {
    char32_t code_point;  // replacement_character when !valid
    std::size_t length;   // bytes taken, at least 1
    bool valid;
};

// Decodes the character that starts at `position` (which must lie inside `text`).
Utf8Step decode_utf8(std::string_view text, std::size_t position);

// Appends the UTF-8 form of a Unicode scalar value (surrogates and values above U+10FFFF
// become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace ondrel
