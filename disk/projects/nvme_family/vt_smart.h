#pragma once
// The vendor SMART records of the NVMe family: internal SMART (every project, with rows that
// differ between P4 and the older generations) and the four SMART snapshots of P4 drives.

#include "disk/disk_base.h"
#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/record/value.h"

namespace ondrel::vt {

// The sub-commands of the four P4 snapshots.
enum class P4Snapshot { runtime = 1, last_time = 2, total = 3, life_time = 4 };

// The inner internal-SMART record.
Record internal_smart_record(const NVME_SMART_ATTRI_ID_DATA& data, bool p4);
// The inner record of one P4 snapshot.
Record p4_smart_record(const P4_SMART_INFO_DATA& data);
// The outer key of a snapshot ("runtime smart", "last time smart", ...).
const char* p4_snapshot_key(P4Snapshot snapshot);

// {"internal smart": record}.
Record read_internal_smart(DiskBase& base, bool p4);
// {"<snapshot> smart": record}.
Record read_p4_smart(DiskBase& base, P4Snapshot snapshot);

}  // namespace ondrel::vt
