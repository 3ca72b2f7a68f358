#pragma once
// The die table of the NVMe family: channel, CE and LUN of every NAND die. P4 drives report
// it; for the older generations it follows from the NAND geometry.

#include "disk/disk_base.h"
#include "disk/projects/nvme_family/vt_event_records.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/value.h"

namespace ondrel::vt {

// A die as a list item: {"chn", "dev", "lun"}.
Record die_entry(std::uint32_t chn, std::uint32_t dev, std::uint32_t lun);

// P4: the reported DIE_GEOMETRY_INFO entries (a count above P4_MAX_DIES fails with
// report_tool_error).
Value read_p4_die_table(DiskBase& base);
// Other generations: `die_number` DIE_INFO entries, LUN outermost and channel innermost, or
// the empty text when `die_number` differs from LUNs × CEs × channels. A factor of 0 or a
// geometry beyond the plausible limits fails with report_tool_error naming `device`.
Value die_table_from_geometry(const USER_DEVICE_INFO& geometry, const std::string& device = "");

}  // namespace ondrel::vt
