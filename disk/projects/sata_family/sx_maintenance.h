#pragma once
// Parameters of the SATA family's maintenance commands.

#include <cstdint>

namespace ondrel::sx {

// The lba of a bad-block mark: block in bits 15:0, die from bit 16, plane from bit 24, the
// flush flag in bit 40.
constexpr std::uint64_t mark_bad_block_lba(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush)
{
    return (static_cast<std::uint64_t>(block) & 0xFFFF) | static_cast<std::uint64_t>(die) << 16 |
           static_cast<std::uint64_t>(plane) << 24 | static_cast<std::uint64_t>(flush ? 1 : 0) << 40;
}

}  // namespace ondrel::sx
