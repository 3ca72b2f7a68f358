#pragma once
// Standard base64 decoding of the images inside firmware packages. Characters outside the
// alphabet (line breaks, blanks, anything else) are skipped; the padding must be right.

#include "utils/crypto_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace ondrel {

class base64_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The decoded bytes. Raises base64_error for wrong padding (a lone character in the last group,
// missing or extra "=", alphabet characters after the padding) and for a result larger than
// `max_size` bytes, checked before anything is allocated.
Bytes decode_base64(std::string_view text, std::size_t max_size = SIZE_MAX);

// The same decoding for images too large to hold twice: the bytes go to `take` a piece of at most
// about `piece_bytes` at a time, in order. The text is checked whole before the first piece goes.
void decode_base64_in_pieces(std::string_view text, std::size_t piece_bytes,
                             const std::function<void(const std::uint8_t*, std::size_t)>& take);

// Standard base64 with padding and no line breaks.
std::string encode_base64(const Bytes& data);

}  // namespace ondrel
