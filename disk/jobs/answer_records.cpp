/*
 * Turns raw drive structures and already decoded tables into Records whose text keys form the job
 * answers. The builders keep no changing state and can be called in any order; new_bad_blocks,
 * however, expects two maps of the shape that bad_block_map builds. Tables that are no sequence
 * mostly count as empty, while an event list that is missing or a value that cannot be interpreted
 * raises answer_error. The small helpers at the top do the shared work: wide counters, grouping,
 * index names and time stamps.
 */
#include "disk/jobs/answer_records.h"

#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/big_integer.h"
#include "utils/uint128.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ondrel {

namespace {
// High word × 2^64 + low word, exactly.
Value counter(const std::uint64_t (&words)[2])
{
    const std::uint64_t low = words[0];
    const std::uint64_t high = words[1];
    // Counters that fit in 64 bits stay plain integers; only larger ones take the way through
    // BigInteger.
    if (high == 0) {
        return Value(low);
    }
    uint128 value = (static_cast<uint128>(high) << 64) | low;
    std::string digits;
    // Digits come out lowest first, so each is put in front. High 1 and low 0 give
    // 18446744073709551616. The value is above zero here, so the text is never empty.
    for (; value != 0; value /= 10) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    }
    return Value(*BigInteger::from_decimal(digits));
}

const Value& field(const Value& entry, const char* key)
{
    return entry.at(key);
}

// Finds or appends the entry of `key` in a record, keeping first-appearance order.
Value& slot(Record& record, const Key& key, Value initial)
{
    // The initial value counts only for a new key: an existing entry keeps what earlier calls
    // gathered in it.
    if (Value* found = record.find(key)) {
        return *found;
    }
    record.set(key, std::move(initial));
    return *record.find(key);
}

// The position in each table is the number found in the drive's entry, so pool 0 reads NFS and
// pool 3 reads JFS. Reordering the names would mislabel the answers.
const char* const POOL_NAMES[] = {"NFS", "Map", "Data", "JFS"};
const char* const TYPE_NAMES[] = {"SLC SPB", "XLC SPB", "Dynamic SPB", "BAD SPB"};

// Turns an index from the drive into its name. The array type fixes the length at four, matching
// the range test; an index of 4 or -1 raises answer_error instead of reading outside the table.
const char* name_at(const char* const (&names)[4], std::int64_t index, const char* what)
{
    if (index < 0 || index >= 4) {
        throw answer_error(std::string(what) + " index " + std::to_string(index) + " has no name");
    }
    return names[index];
}

// Accepts a time stamp as an integer or as a text that is a number to its last character. Anything
// else, a missing stamp included, raises answer_error, so sorted_events never orders events by a
// guessed time.
std::int64_t stamp_of(const Value& event)
{
    const Value* stamp = event.is_record() ? event.find("time stamp") : nullptr;
    if (stamp == nullptr) {
        throw answer_error("event without time stamp");
    }
    if (stamp->is_int()) {
        return stamp->as_int();
    }
    if (stamp->is_text()) {
        try {
            std::size_t used = 0;
            const long long value = std::stoll(stamp->as_text(), &used);
            // stoll stops quietly at the first character that is no digit: for "12ab" it reports 2
            // used characters of 4, and the text is refused. An empty or overflowing text makes it
            // throw, which ends in the same answer_error below.
            if (used == stamp->as_text().size()) {
                return value;
            }
        } catch (const std::exception&) {
        }
    }
    throw answer_error("time stamp is not a number");
}
}  // namespace

// Adds to the caller's record instead of building a new one, so the configuration can stand beside
// other keys in one answer.
void add_configuration(Record& answer, const DeviceConfiguration& configuration)
{
    answer.set("channel number", configuration.channel_number);
    answer.set("ce number", configuration.ce_number);
    answer.set("lun number", configuration.lun_number);
    answer.set("block number", configuration.block_number);
    answer.set("plane number", configuration.plane_number);
    answer.set("page number", configuration.page_number);
    answer.set("page size", configuration.page_size);
    answer.set("spare page size", configuration.spare_page_size);
    answer.set("bit per cell", configuration.bit_per_cell);
    answer.set("total raw size", configuration.total_raw_size);
    Items flash_id;
    for (auto word : configuration.flash_id) {
        flash_id.emplace_back(word);
    }
    answer.set("flash id", Value::list(std::move(flash_id)));
    answer.set("board config", configuration.board_config);
    answer.set("die number", configuration.die_number);
    answer.set("au size", configuration.au_size);
    answer.set("raid config", configuration.raid_config);
}

Record nvme_standard_smart(const NVME_STANDARD_SMART_STRUCT& smart)
{
    // The warning flags are taken as the first byte of the log. The mask below keeps the five low
    // bits, so 0xE4 is reported as 4.
    std::uint8_t warning = 0;
    std::memcpy(&warning, &smart, 1);
    const std::uint16_t temperature = smart.temperature;
    Record record;
    record.set("Critical warning", warning & 0x1F);
    // The log holds kelvin: 300 becomes 27 degrees Celsius. The arithmetic is done in int, so
    // readings below 273 come out negative rather than wrapping round.
    record.set("Temperature", static_cast<int>(temperature) - 273);
    record.set("Available spare", smart.availableSpare);
    record.set("Available spare threshold", smart.availableSpareThreshold);
    record.set("Percentage used", smart.percentageUsed);
    // Each counter is a pair of 64-bit words, low word first, as counter() expects. The order of
    // the rows is the order in which the keys are set.
    const std::pair<const char*, const std::uint64_t(*)[2]> counters[] = {
        {"Data units read", &smart.dataUnitsRead},
        {"Data units written", &smart.dataUnitsWritten},
        {"Host read commands", &smart.hostReadCommands},
        {"Host write commands", &smart.hostWriteCommands},
        {"Controller busy time", &smart.ControllerBusyTime},
        {"Power cycles", &smart.PowerCycles},
        {"Power on hours", &smart.PowerOnHours},
        {"Unsafe shutdowns", &smart.UnsafeShutdowns},
        {"Media errors", &smart.MediaErrors},
        {"Error info log entry count", &smart.ErrorInfoLogEntryCount},
    };
    for (const auto& [name, words] : counters) {
        std::uint64_t copy[2];
        std::memcpy(copy, words, sizeof copy);  // the log is packed
        record.set(name, counter(copy));
    }
    return record;
}

// Gives the label of a SMART attribute number, or "Vendor specific" for one without a row. The
// results are string literals, so callers may keep the pointer.
const char* ata_attribute_description(int attribute)
{
    static const std::map<int, const char*> descriptions = {
        {1, "Raw Read Error Rate"},
        {5, "Retired Block Count"},
        {9, "Power On Hours Count"},
        {12, "Power Cycle Count"},
        {165, "Maximum Erase Count"},
        {166, "Minimum Erase Count"},
        {167, "Average Erase Count"},
        {170, "Available Reserved Space"},
        {171, "Program Fail Count"},
        {172, "Erase Fail Count"},
        {174, "Unexpected Power Loss"},
        {183, "Total Satalink Downgrade Link Cnt"},
        {194, "Temperature"},
        {198, "Uncorrectable Error Block Cnt"},
        {199, "Ultra DMA CRC Error Rate"},
        {233, "Media Wearout Indicator"},
        {241, "Host Write Count(GB)"},
        {242, "Host Read Count(GB)"},
        {249, "Total NAND Writes"},
        {250, "Cur Satalink Downgrade Link Cnt"},
        {251, "Total Sata Interface Crc Error"},
    };
    const auto found = descriptions.find(attribute);
    return found == descriptions.end() ? "Vendor specific" : found->second;
}

Record ata_standard_smart(const ATA_SMART_ATTRI_DATA_STRUCT& smart)
{
    Record record;
    for (const auto& entry : smart.smartAttriEntry) {
        // Number 0 marks an unused slot and ends the table; entries behind it are not looked at.
        if (entry.id == 0) {
            break;
        }
        const std::uint16_t flags = entry.elementData.flags;
        Record attribute;
        attribute.set("flag", flags);
        attribute.set("nominal", entry.elementData.nominal);
        attribute.set("worst", entry.elementData.worst);
        attribute.set("raw", smart_raw_value(entry));
        attribute.set("desc", ata_attribute_description(entry.id));
        // The key is the attribute number as an integer, not a text, and lookups in the answer
        // have to use the same kind.
        record.set(static_cast<int>(entry.id), std::move(attribute));
    }
    return record;
}

// Groups a flat list into die, then plane, then blocks in their listed order. Entries for die 0,
// plane 1 with blocks 7 and 9 give one die holding one plane with the list 7, 9. A block listed
// twice stays twice.
Record bad_block_map(const Value& entries)
{
    Record map;
    if (!entries.is_sequence()) {
        return map;  // the drive holds no table
    }
    for (const Value& entry : entries.items()) {
        // An entry with all 32 bits set closes the table, so the filler behind the last real block
        // is not counted.
        if (field(entry, "pda").as_int() == 0xFFFFFFFF) {
            break;
        }
        Value& die = slot(map, field(entry, "die").as_int(), Record());
        Value& plane = slot(die.as_record(), field(entry, "plane").as_int(), Value::list());
        plane.append(field(entry, "block"));
    }
    return map;
}

// Subtracts the factory blocks from the total, plane by plane. With 9, 7, 5 in total and 7 from
// the factory, the plane answers 5, 9. Factory blocks that are absent from the total have no
// effect.
Record new_bad_blocks(const Record& total, const Record& factory)
{
    Record fresh;
    for (const auto& [die, planes] : total) {
        const Value* factory_die = factory.find(die);
        Record new_planes;
        for (const auto& [plane, blocks] : planes.as_record()) {
            // A die or plane unknown to the factory map leaves this null, and then all its blocks
            // count as new.
            const Value* factory_plane = factory_die != nullptr ? factory_die->find(plane) : nullptr;
            std::vector<std::int64_t> missing;
            for (const Value& block : blocks.items()) {
                const bool known = factory_plane != nullptr &&
                                   std::find(factory_plane->items().begin(), factory_plane->items().end(), block) !=
                                       factory_plane->items().end();
                if (!known) {
                    missing.push_back(block.as_int());
                }
            }
            // Planes without new blocks are left out, and so are dies left without planes; an
            // empty result means that nothing was added since the factory.
            if (!missing.empty()) {
                std::sort(missing.begin(), missing.end());
                new_planes.set(plane, Value::list_of(missing));
            }
        }
        if (!new_planes.empty()) {
            fresh.set(die, std::move(new_planes));
        }
    }
    return fresh;
}

// Builds one row per entry, keyed by its position as text: "0", "1" and so on. A table that is no
// sequence gives an empty record.
Record p4_pec_table(const Value& entries)
{
    Record table;
    if (!entries.is_sequence()) {
        return table;
    }
    std::size_t index = 0;
    for (const Value& entry : entries.items()) {
        // Tested before the names are looked up, so the closing entry needs no valid pool or type.
        if (field(entry, "slc_pec").as_int() == 0xFFFFFFFF) {
            break;
        }
        Record row;
        row.set("slc pec", field(entry, "slc_pec"));
        row.set("xlc pec", field(entry, "xlc_pec"));
        row.set("vpec", field(entry, "vpec"));
        // An unknown pool or type number throws and so rejects the whole table, not just this row.
        row.set("pool", name_at(POOL_NAMES, field(entry, "pool").as_int(), "pool"));
        row.set("type", name_at(TYPE_NAMES, field(entry, "type").as_int(), "type"));
        table.set(std::to_string(index++), std::move(row));
    }
    return table;
}

// Copies the figures unchanged: the map group first, then the data group, each with minimum,
// maximum and average for slc, xlc and vpec.
Record pec_overview(const vt::PEC_OVERVIEW& overview)
{
    Record record;
    record.set("map min slc pec", overview.map_min_slc_pec);
    record.set("map max slc pec", overview.map_max_slc_pec);
    record.set("map avg slc pec", overview.map_avg_slc_pec);
    record.set("map min xlc pec", overview.map_min_xlc_pec);
    record.set("map max xlc pec", overview.map_max_xlc_pec);
    record.set("map avg xlc pec", overview.map_avg_xlc_pec);
    record.set("map min vpec", overview.map_min_vpec);
    record.set("map max vpec", overview.map_max_vpec);
    record.set("map avg vpec", overview.map_avg_vpec);
    record.set("data min slc pec", overview.data_min_slc_pec);
    record.set("data max slc pec", overview.data_max_slc_pec);
    record.set("data avg slc pec", overview.data_avg_slc_pec);
    record.set("data min xlc pec", overview.data_min_xlc_pec);
    record.set("data max xlc pec", overview.data_max_xlc_pec);
    record.set("data avg xlc pec", overview.data_avg_xlc_pec);
    record.set("data min vpec", overview.data_min_vpec);
    record.set("data max vpec", overview.data_max_vpec);
    record.set("data avg vpec", overview.data_avg_vpec);
    return record;
}

// Returns a copy of the events ordered by time stamp, oldest first, and leaves the input as it
// was. An empty list passes; a missing one raises answer_error.
Record sorted_events(const Record& events)
{
    const Value* list = events.find("event");
    if (list == nullptr || !list->is_sequence()) {
        throw answer_error("no event list");
    }
    std::vector<std::pair<std::int64_t, Value>> stamped;
    for (const Value& event : list->items()) {
        // Stamps are read once, before sorting, so a bad one throws here and the comparison only
        // handles plain numbers.
        stamped.emplace_back(stamp_of(event), event);
    }
    // Stable, so events with equal stamps keep the drive's order: 30, 10, 30 becomes 10, then the
    // first 30, then the second.
    std::stable_sort(stamped.begin(), stamped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Items sorted;
    for (auto& [stamp, event] : stamped) {
        sorted.push_back(std::move(event));
    }
    // Starting from a copy carries over the other keys beside the event list.
    Record answer = events;
    answer.set("event", Value::list(std::move(sorted)));
    return answer;
}

// Splits one list of counts in the middle: the first half becomes ecc, the rest unecc.
Record ecc_unecc(const Value& counts)
{
    Items ecc;
    Items unecc;
    if (counts.is_sequence()) {
        const auto& items = counts.items();
        // Rounded up, so an odd list gives its extra count to ecc: of 5 items, (5 + 1) / 2 = 3 go
        // there and 2 to unecc.
        const std::size_t first_half = (items.size() + 1) / 2;
        ecc.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first_half));
        unecc.assign(items.begin() + static_cast<std::ptrdiff_t>(first_half), items.end());
    } else if (counts.size() != 0) {
        throw answer_error("the ECC and UNECC table is no list");
    }
    Record answer;
    answer.set("ecc", Value::list(std::move(ecc)));
    answer.set("unecc", Value::list(std::move(unecc)));
    return answer;
}

// Renames the keys chn, dev and lun to Channel, CE and LUN for each die. Without a sequence the
// answer still has its "die" key, holding an empty list.
Record die_list(const Value& dies)
{
    Items list;
    if (dies.is_sequence()) {
        for (const Value& die : dies.items()) {
            Record entry;
            entry.set("Channel", field(die, "chn"));
            entry.set("CE", field(die, "dev"));
            entry.set("LUN", field(die, "lun"));
            list.emplace_back(std::move(entry));
        }
    }
    Record answer;
    answer.set("die", Value::list(std::move(list)));
    return answer;
}

// Copies the counts, ratios and health scores as the drive gives them, without scaling: SLC first,
// then XLC, then the disk score.
Record spb_record(const vt::GET_SPB_MANAGER_INFORMATION& spb)
{
    Record record;
    record.set("SLC SPB count", spb.SLCSPBCount);
    record.set("SLC cache SPB count", spb.SLCCacheSPBCount);
    record.set("Map SPB count", spb.MapSPBCount);
    record.set("SLC block count", spb.SLCBlockCount);
    record.set("SLC good SPB in total SPB ratio", spb.SLCGoodSPBInTotalSPBRatio);
    record.set("SLC MIN work good SPB in total SPB ratio", spb.SLCMINWorkGoodSPBInTotalSPBRatio);
    record.set("SLC Good block in good SPB ratio", spb.SLCGoodBlockInGoodSPBRatio);
    record.set("SLC Good block in total SPB ratio", spb.SLCGoodBlockInTotalSPBRatio);
    record.set("SLC MIN work LDAs in total SPB ratio", spb.SLCMINWorkLDAsInTotalSPBRatio);
    record.set("SLC Nominal LDAs in total SPB ratio", spb.SLCNominalLDAsInTotalSPBRatio);
    record.set("SLC POOL health score", spb.SLCPOOLHealthScore);
    record.set("XLC SPB count", spb.XLCSPBCount);
    record.set("XLC block count", spb.XLCBlockCount);
    record.set("XLC good SPB in total SPB ratio", spb.XLCGoodSPBInTotalSPBRatio);
    record.set("XLC MIN work good SPB in total SPB ratio", spb.XLCMINWorkGoodSPBInTotalSPBRatio);
    record.set("XLC Good block in good SPB ratio", spb.XLCGoodBlockInGoodSPBRatio);
    record.set("XLC Good block in total SPB ratio", spb.XLCGoodBlockInTotalSPBRatio);
    record.set("XLC MIN work LDAs in total SPB ratio", spb.XLCMINWorkLDAsInTotalSPBRatio);
    record.set("XLC Nominal LDAs in total SPB ratio", spb.XLCNominalLDAsInTotalSPBRatio);
    record.set("XLC POOL health score", spb.XLCPOOLHealthScore);
    record.set("Disk health score", spb.DiskHealthScore);
    return record;
}

// Copies the fixed fields, then cuts two block lists out of Reserved2, whose lengths come from the
// drive itself and are therefore checked before any word is read.
Record ftl_record(const vt::NVME_FTL_CONFIGURATION_INFO& ftl)
{
    Record record;
    record.set("FTL major version", ftl.FTLMajorVersion);
    record.set("FTL minor version", ftl.FTLMinorVersion);
    record.set("Map Band Block Count", ftl.MapBandBlockCount);
    record.set("Cache Band Block Count", ftl.CacheBandBlockCount);
    record.set("Is SLC Cache Enabled", ftl.IsSLCCacheEnabled);
    record.set("Total Row Block Count", ftl.TotalRowBlockCount);
    record.set("Good Block Threshold", ftl.GoodBlockThreshold);
    record.set("Extended Good Block Threshold", ftl.ExtendedGoodBlockThreshold);
    record.set("Extended Row Block Start Id", ftl.ExtendedRowBlockStartId);
    record.set("Performance Guarantee", ftl.PerformanceGuarantee);
    const std::size_t words = sizeof ftl.Reserved2 / 4;
    const std::size_t map_count = ftl.MapBandBlockCount;
    const std::size_t cache_count = ftl.CacheBandBlockCount;
    // Compares by subtraction, which cannot wrap because the first test has already ensured
    // map_count <= words. With room for 100 words, 60 map and 50 cache blocks fail, since 50 > 40.
    if (map_count > words || cache_count > words - map_count) {
        throw answer_error("FTL band block pools reach beyond the record");
    }
    const auto pool = [&](std::size_t first, std::size_t count) {
        Items items;
        for (std::size_t i = first; i < first + count; ++i) {
            std::uint32_t word = 0;
            // Reserved2 is addressed in bytes, hence the factor 4; memcpy reads each word without
            // needing it to be aligned.
            std::memcpy(&word, ftl.Reserved2 + 4 * i, sizeof word);
            items.emplace_back(word);
        }
        return Value::list(std::move(items));
    };
    // The cache list starts right behind the map list: with counts 3 and 2, words 0 to 2 are map
    // blocks and words 3 and 4 cache blocks.
    record.set("Map Band Block Pool", pool(0, map_count));
    record.set("Cache Band Block Pool", pool(map_count, cache_count));
    return record;
}

}  // namespace ondrel
