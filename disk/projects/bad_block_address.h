#pragma once
// The packed address of a bad-block mark, the same in both drive families.

#include <cstdint>

namespace ondrel {

// The lba of a bad-block mark: block in bits 15:0, die in bits 23:16, plane in bits 31:24 and the
// flush flag in bit 40. A die or plane above 255, or a block above 0xFFFF, would spill into a
// neighbouring field or be cut short and so mark another block: it fails with report_tool_error
// naming the field and the value.
std::uint64_t bad_block_lba(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush);

}  // namespace ondrel
