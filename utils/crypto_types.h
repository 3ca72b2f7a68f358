#pragma once
// Byte containers shared by the ciphers and the sealed files.

#include <array>
#include <cstdint>
#include <vector>

namespace ondrel {

using Bytes = std::vector<std::uint8_t>;

// One 16-byte AES block.
using Block = std::array<std::uint8_t, 16>;

// An AES-256 key.
using AesKey256 = std::array<std::uint8_t, 32>;

// An XTS-AES-256 key: the data key (Key1) followed by the tweak key (Key2).
using XtsKey = std::array<std::uint8_t, 64>;

// The 16-byte XTS tweak: the little-endian number of the data unit.
using XtsTweak = std::array<std::uint8_t, 16>;

}  // namespace ondrel
