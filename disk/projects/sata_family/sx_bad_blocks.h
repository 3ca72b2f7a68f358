#pragma once
// The bad-block tables of the SATA family: one transfer of 4096 entries, ended by the first
// pair of all-zero entries.

#include "disk/projects/sata_family/sx_records.h"
#include "disk/record/value.h"

#include <cstddef>

namespace ondrel::sx {

// die -> plane -> list of blocks, dies and planes in order of first appearance. The last entry
// is never taken; a zero entry counts unless the next one is zero too.
Record bad_block_map(const sx::BAD_BLOCK_INFO* entries, std::size_t count);

}  // namespace ondrel::sx
