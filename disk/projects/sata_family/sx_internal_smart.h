#pragma once
// The drive's own SMART counters, under the keys the analysis shows.

#include "disk/projects/sata_family/sx_records.h"
#include "disk/record/value.h"

namespace ondrel::sx {

constexpr std::uint64_t MICROSECONDS_PER_HOUR = 3600000000ULL;

// The counters in display order; signed temperatures keep their sign.
Record internal_smart_record(const sx::ATA_SMART_ATTRI_ID_DATA& data);

}  // namespace ondrel::sx
