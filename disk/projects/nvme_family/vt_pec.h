#pragma once
// The program/erase-count (PEC) tables of the NVMe family and their summary values.

#include "disk/disk_base.h"
#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/record/value.h"

namespace ondrel::vt {

// Sub-commands of NVME_VU_GET_PEC_VALUE.
constexpr int PEC_VALUE_MAX = 1;
constexpr int PEC_VALUE_AVERAGE = 2;
constexpr int PEC_VALUE_MIN = 7;
// Sub-commands of NVME_VU_GET_P4_PEC.
constexpr int P4_PEC_TABLE_SUB = 0;
constexpr int P4_PEC_OVERVIEW_SUB = 1;

// One P4 entry as a list item: {"slc_pec", "xlc_pec", "vpec", "pool", "type"}.
Record p4_pec_entry(const P4_PEC_TABLE& entry);

// P4: the list of super-block entries, or the empty text when the drive reports size 0.
Value read_p4_pec_table(DiskBase& base);
// K8: `blocks` u32 counts from NVME_VU_GET_K8_PEC.
Value read_k8_pec_table(DiskBase& base, std::uint32_t blocks);
// Other generations: the drive memory address of the table (u32 at offset 4 of the
// NVME_VU_GET_PEC_ADDR answer), then `blocks` u16 counts read from that address.
std::uint32_t read_pec_address(DiskBase& base);
Value read_memory_pec_table(DiskBase& base, std::uint32_t address, std::uint32_t blocks);

// The u16 at offset 6 of the NVME_VU_GET_PEC_VALUE answer.
std::uint16_t read_pec_value(DiskBase& base, int sub);
PEC_OVERVIEW read_pec_overview(DiskBase& base);

}  // namespace ondrel::vt
