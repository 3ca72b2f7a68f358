#pragma once
// The bad-block tables of the NVMe family in their three transfer forms:
//   size-query form (P4 tables and every grown table): the list of BAD_BLOCK_INFO entries, or
//     the empty text when the drive holds none;
//   counted form (K8 factory and total tables) and single-transfer form (factory and total
//     tables of the other generations): the nested record die -> plane -> list of blocks.

#include "disk/disk_base.h"
#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/record/value.h"

#include <vector>

namespace ondrel::vt {

// Sub-commands of NVME_VU_GET_BBT.
constexpr int BBT_TOTAL = 0;
constexpr int BBT_FACTORY = 1;
constexpr int BBT_GROWN = 2;
constexpr int BBT_TOTAL_COUNT = 2;    // K8 counted form
constexpr int BBT_FACTORY_COUNT = 3;  // K8 counted form
constexpr std::size_t BBT_SINGLE_TRANSFER_ENTRIES = 4096;
constexpr std::size_t BBT_CHUNK_ENTRIES = 256;

// One entry as a list item: {"pda", "die", "plane", "block"}.
Record bad_block_entry(const BAD_BLOCK_INFO& entry);
// die -> plane -> blocks (integer keys, in order of first appearance).
Record nest_bad_blocks(const std::vector<BAD_BLOCK_INFO>& entries);
// The entries of a single-transfer answer up to its end mark (two all-zero entries in a row);
// the last entry of the answer is never taken.
std::vector<BAD_BLOCK_INFO> single_transfer_entries(const std::vector<BAD_BLOCK_INFO>& answer);

Value read_size_query_bbt(DiskBase& base, int sub);
Record read_counted_bbt(DiskBase& base, int count_sub, int chunk_sub);
Record read_single_transfer_bbt(DiskBase& base, int sub);

}  // namespace ondrel::vt
