#pragma once
// The answer records of the information jobs, built from what the sessions read. Pure
// functions: their inputs are session results, their outputs the records the jobs send.

#include "disk/jobs/user_session.h"
#include "disk/record/value.h"
#include "disk/standard/ata_records.h"
#include "disk/standard/nvme_records.h"

#include <stdexcept>

namespace ondrel {

namespace vt {
struct PEC_OVERVIEW;
struct GET_SPB_MANAGER_INFORMATION;
struct NVME_FTL_CONFIGURATION_INFO;
}  // namespace vt

// A session answer the job cannot turn into its record.
class answer_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "channel number" ... "raid config" of the disk-information answer.
void add_configuration(Record& answer, const DeviceConfiguration& configuration);

Record nvme_standard_smart(const NVME_STANDARD_SMART_STRUCT& smart);
Record ata_standard_smart(const ATA_SMART_ATTRI_DATA_STRUCT& smart);
const char* ata_attribute_description(int attribute);

// A P4 bad-block list ({"pda", "die", "plane", "block"} entries, or the empty text) as a map
// die -> plane -> blocks, up to the first entry whose physical address is 0xFFFFFFFF.
Record bad_block_map(const Value& entries);
// The blocks the total map has and the factory map lacks, per die and plane, ascending.
Record new_bad_blocks(const Record& total, const Record& factory);

// The P4 PEC list ({"slc_pec", "xlc_pec", "vpec", "pool", "type"} entries, or the empty text).
Record p4_pec_table(const Value& entries);
Record pec_overview(const vt::PEC_OVERVIEW& overview);

// The event record with its list sorted by time stamp; answer_error when it cannot be sorted.
Record sorted_events(const Record& events);

// "ecc" the first half (the larger one for an odd count), "unecc" the rest.
Record ecc_unecc(const Value& counts);

Record die_list(const Value& dies);
Record spb_record(const vt::GET_SPB_MANAGER_INFORMATION& spb);
Record ftl_record(const vt::NVME_FTL_CONFIGURATION_INFO& ftl);

}  // namespace ondrel
