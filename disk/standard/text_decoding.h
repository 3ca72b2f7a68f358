#pragma once
// Decoding of the text fields drives report (serial numbers, firmware revisions, model names).

#include "disk/record/value.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ondrel {

// A field that is not valid UTF-8 where the tool requires it.
class text_decode_error : public std::runtime_error {
public:
    text_decode_error(std::size_t position, std::uint8_t byte);
};

// Strict UTF-8: the bytes unchanged, or text_decode_error at the first invalid sequence.
std::string decode_utf8_strict(const std::uint8_t* data, std::size_t size);
// Lenient UTF-8: undecodable bytes are dropped.
std::string decode_utf8_dropping(const std::uint8_t* data, std::size_t size);

// Removes every character of `characters` from both ends.
std::string strip(const std::string& text, const std::string& characters);
const std::string& ascii_whitespace();

// Exchanges the two bytes of every whole pair in place (an odd last byte stays), decodes the
// result strictly and strips blanks and zero bytes at both ends.
std::string swap_word(Bytes& data);

// A fixed-width NVMe text field: cut at its first zero byte, ASCII white space stripped.
std::string nvme_text_field(const std::uint8_t* field, std::size_t width, bool drop_undecodable = false);

}  // namespace ondrel
