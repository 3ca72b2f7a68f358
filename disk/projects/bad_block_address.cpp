/*
 * Packs a bad-block position and its flush flag into one 64-bit lba, after refusing values too
 * wide for their fields.
 */
#include "disk/projects/bad_block_address.h"

#include "disk/errors.h"

#include <string>

namespace ondrel {

namespace {
constexpr std::uint32_t MAX_DIE_OR_PLANE = 0xFF;
constexpr std::uint32_t MAX_BLOCK = 0xFFFF;

void require_at_most(const char* field, std::uint32_t value, std::uint32_t limit)
{
    if (value > limit) {
        throw report_tool_error("bad-block " + std::string(field) + " " + std::to_string(value) + " is above " +
                                std::to_string(limit) + " and does not fit the address");
    }
}
}  // namespace

std::uint64_t bad_block_lba(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush)
{
    require_at_most("die", die, MAX_DIE_OR_PLANE);
    require_at_most("plane", plane, MAX_DIE_OR_PLANE);
    require_at_most("block", block, MAX_BLOCK);
    // Each value is widened before its shift, since a 32-bit one could not reach bit 40. Die 1,
    // plane 2, block 3 with flush gives 0x10002010003.
    return static_cast<std::uint64_t>(block) | static_cast<std::uint64_t>(die) << 16 |
           static_cast<std::uint64_t>(plane) << 24 | static_cast<std::uint64_t>(flush ? 1 : 0) << 40;
}

}  // namespace ondrel
