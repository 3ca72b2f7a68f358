#pragma once
// Hexadecimal text to bytes and back.

#include "utils/crypto_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// The bytes of a text made only of hex digit pairs (either case); nothing for anything else.
std::optional<Bytes> parse_hex(std::string_view text);

// Lower-case hex digits of `bytes`.
std::string to_hex(const Bytes& bytes);

}  // namespace ondrel
