#pragma once
// The position (channel, chip enable, logical unit) of every NAND die, from the geometry.

#include "disk/projects/sata_family/sx_records.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::sx {

// A geometry whose channels, chip enables and units make more dies than it names.
class die_table_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `die_number` entries: logical unit outermost, channel innermost; unused entries stay zero. A
// factor of 0 or a geometry beyond the plausible limits fails with report_tool_error naming
// `device`.
std::vector<sx::DIE_INFO> die_table(const sx::ATA_USER_DEVICE_INFO& configuration, const std::string& device = "");

}  // namespace ondrel::sx
