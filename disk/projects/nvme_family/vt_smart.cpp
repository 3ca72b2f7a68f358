/*
 * Turns two raw SMART layouts into records keyed by display labels. Both come from the same vendor
 * command: the internal layout with sub-command 0, the P4 snapshots with the number of the
 * requested snapshot. Each read function fills a zeroed struct, passes it to a record builder and
 * wraps the result under one outer key. The builders are made of row groups, and for the internal
 * layout the p4 flag selects which groups and rows appear.
 */
#include "disk/projects/nvme_family/vt_smart.h"

#include "disk/disk_cmd.h"

#include <string>

namespace ondrel::vt {

namespace {

// Whole degrees only; the 0.15 of the exact offset is dropped.
constexpr int KELVIN_OFFSET = 273;
// 3600 seconds times 1000000. The product is above the signed 32-bit range, hence the 64-bit type.
constexpr std::uint64_t MICROSECONDS_PER_HOUR = 3600000000ULL;

// The result is signed, so values below freezing work: 263 gives -10. A field the drive left at 0
// shows as -273.
int celsius(std::uint16_t kelvin)
{
    return static_cast<int>(kelvin) - KELVIN_OFFSET;
}

// "318(45)": kelvin, then degrees Celsius in parentheses.
std::string temperature_text(std::uint16_t kelvin)
{
    return std::to_string(kelvin) + "(" + std::to_string(celsius(kelvin)) + ")";
}

// Joins the two halves of a 64-bit counter. The high half is widened before the shift, since
// shifting a 32-bit value by 32 is undefined. Low 5 and high 1 give 4294967301.
std::uint64_t wide(std::uint32_t low, std::uint32_t high)
{
    return static_cast<std::uint64_t>(high) << 32 | low;
}

// Rows that every generation shows. The label texts are the record keys, so rewording one changes
// what readers of the record must look up.
void add_common_head(Record& r, const NVME_SMART_ATTRI_ID_DATA& d)
{
    // Temperatures arrive in kelvin and are stored here as plain Celsius numbers, unlike the
    // snapshot rows, which show both units as text.
    r.set("Mininum temperature", celsius(d.minTemperature));
    r.set("Maxinum temperature", celsius(d.maxTemperature));
    r.set("Current temperature", celsius(d.curTemperature));
    r.set("Warning temperature time", d.warningTempTime);
    r.set("Critical temperature time", d.criticalTempTime);
    r.set("Power cycle count", d.powerCycleCnt);
    r.set("Unsafe power cycle time", d.unexpectedPowerLossCnt);
    // Converts microseconds to hours: 7200000000 gives 2.
    r.set("Power on Period", d.powerOnPeriod / MICROSECONDS_PER_HOUR);
    // Both busy times are passed on as the drive reports them, without a unit conversion.
    r.set("Controller busy time1", d.controlBusyTime1);
    r.set("Controller busy time2", d.controlBusyTime2);
    r.set("Host data units read count", d.lifetimeRdSector);
    r.set("Host data units write count", d.lifetimeWrSector);
    r.set("Host read command count", d.hostReadCommand);
    r.set("Host write command count", d.hostWriteCommand);
    r.set("Error count for error log", d.errorCountLog);
    r.set("Mininum PEC", d.minPec);
    r.set("Maxinum PEC", d.maxPec);
    r.set("Average PEC", d.averagePec);
    r.set("Grown bad block count", d.grownBadBlkCnt);
    r.set("Total ECC count", d.totalEccCount);
    r.set("Correctable ECC count", d.correctableEccCnt);
    r.set("Uncorrectable ECC count", d.uncorrectableEccCount);
    r.set("Program fail count", d.programFailCnt);
    r.set("Erase fail count", d.eraseFailCnt);
}

// For drives other than P4. The five link counters at the end are the same fields that the P4
// downgrade rows read with another meaning, so a record takes one of the two groups and not both.
void add_recovery_and_link_rows(Record& r, const NVME_SMART_ATTRI_ID_DATA& d)
{
    r.set("Correctable ECC when recovery", d.correctableEccWhenRecovery);
    r.set("Uncorrectable ECC when recovery", d.unCorrectableEccWhenRecovery);
    r.set("Last correctable ECC when recovery", d.lastCorrectableEccWhenRecovery);
    r.set("Last uncorrectable ECC when recovery", d.lastUnCorrectableEccWhenRecovery);
    r.set("Total Correctable Ecc In All Recovery", d.totalCorrectableEccInAllRecovery);
    r.set("Total Uncorrectable Ecc In All Recovery", d.totalUncorrectableEccInAllRecovery);
    r.set("Total PCIe Link Down Count", d.TotalPCIelinkdowncount);
    r.set("Total PCIe Link Training To Gen1 Count", d.TotalPCIelinktrainingtoGen1count);
    r.set("Total PCIe Link Training To Gen2 Count", d.TotalPCIelinktrainingtoGen2count);
    r.set("Total PCIe Link Training To Gen3 Count", d.TotalPCIelinktrainingtoGen3count);
    r.set("Total PCIe Link Training To Gen4 Count", d.TotalPCIelinktrainingtoGen4count);
}

// P4 firmware reuses the link counters for its downgrade counts.
void add_p4_downgrade_rows(Record& r, const NVME_SMART_ATTRI_ID_DATA& d)
{
    // Trust the labels here and not the field names: the field named for training to Gen1, for
    // example, carries the lifetime downgrade total. The rows form pairs, first the count for this
    // power-on, then the count for the life time.
    r.set("Nvme Link Downgrade Count In This Power On", d.TotalPCIelinkdowncount);
    r.set("Total NVME Link Downgrade Count In Life Time", d.TotalPCIelinktrainingtoGen1count);
    r.set("NVME Downgrade To Gen2 Count In This Power On", d.TotalPCIelinktrainingtoGen2count);
    r.set("Total NVME Downgrade To Gen2 Count In Life Time", d.TotalPCIelinktrainingtoGen3count);
    r.set("NVME Downgrade To Gen1 Count In This Power On", d.TotalPCIelinktrainingtoGen4count);
    // The five link counters are used up by the rows above, so this last count has a field of its
    // own.
    r.set("Total NVME Downgrade To Gen1 In Life Time", d.TotalNVMEDowngradetoGen1InLifeTime);
}

// Left out for P4 in the internal record; the P4 snapshots report CPU temperatures in their own
// rows.
void add_cpu_temperatures(Record& r, const NVME_SMART_ATTRI_ID_DATA& d)
{
    r.set("Current CPU Temperature", celsius(d.CurrentCPUtemperature));
    r.set("Maximum CPU Temperature", celsius(d.MaximumCPUtemperature));
    r.set("Minimum CPU Temperature", celsius(d.MinimumCPUtemperature));
}

void add_block_rows(Record& r, const NVME_SMART_ATTRI_ID_DATA& d, bool p4)
{
    r.set("Grown Bad Block Count In This Power On", d.grownBadBlockCountInThisPowerOn);
    r.set("Total Bad Block Count In Life Time", d.totalBadBlockCountInLifeTime);
    r.set("Host Bad AU Count In Life Time", d.hostBadAUCountInLifeTime);
    r.set("Spare Block Ratio", d.spareBlockRatio);
    r.set("Available Reserved Space", d.availableReservedSpace);
    r.set("Op Au Count", d.opAuCount);
    r.set("Grown Bad Au Count", d.grownBadAuCount);
    // P4 gets no such row here. Its snapshot record gives total PEC separately for the mapping
    // pool and the data pool.
    if (!p4) {
        r.set("Sum Of Pec", d.sumOfPec);
    }
}

// The first four rows apply to all drives, and P4 ends after them.
void add_power_on_rows(Record& r, const NVME_SMART_ATTRI_ID_DATA& d, bool p4)
{
    r.set("Program Fail Count In This Power On", d.programeFailCountInThisPowerOn);
    r.set("Erase Fail Count In This Power On", d.eraseFailCountInThisPowerOn);
    r.set("Correctable Ecc In This Power On", d.correctableEccInThisPowerOn);
    r.set("UnCorrectable Ecc In This Power On", d.unCorrectableEccInThisPowerOn);
    if (p4) {
        return;
    }
    r.set("Correctable MPECCAU Count In This Power On", d.correctableMPECCAUCountInThisPowerOn);
    r.set("Uncorrectable MPECCAU Count In This Power On", d.uncorrectableMPECCAUCountInThisPowerOn);
    r.set("Total Er rHLBAAU Count In This Power On", d.totalErrHLBAAUCountInThisPowerOn);
    r.set("Write Nand Plane Page Count", d.writeNandPlanePageCount);
    r.set("Read Nand Au Count", d.readNandAuCount);
}

// Times stay in seconds, as the labels say, while the internal record gives the power-on period in
// hours.
void add_snapshot_device_rows(Record& r, const P4_SMART_INFO_DATA& d)
{
    r.set("Min NAND temperature", temperature_text(d.min_temperature));
    r.set("Max NAND temperature", temperature_text(d.max_temperature));
    r.set("Min CPU temperature", temperature_text(d.min_cpu_temperature));
    r.set("Max CPU temperature", temperature_text(d.max_cpu_temperature));
    r.set("Warning temperature time(second)", d.heat_warning_time);
    r.set("Critical temperature time(second)", d.heat_critical_time);
    r.set("Device power on time(second)", d.power_on_time);
    r.set("Device busy time(second)", d.busy_time);
    r.set("Device power on cycles count", d.power_cycles);
    r.set("Device unsafe power on cycles count", d.unsafe_power_cycles);
    r.set("Device read only mode", d.disk_read_only);
}

// Each counter is split over two fields, and the one with the extra 1 at the end is the high half.
// The order of the arguments matters: with the halves swapped, a count of 5 would read as
// 21474836480.
void add_snapshot_host_rows(Record& r, const P4_SMART_INFO_DATA& d)
{
    r.set("NVMe received read LBA count", wide(d.host_read_lba_cnt, d.host_read_lba_cnt1));
    r.set("NVMe received write LBA count", wide(d.host_write_lba_cnt, d.host_write_lba_cnt1));
    r.set("NVMe received read command count", wide(d.host_read_cmd_cnt, d.host_read_cmd_cnt1));
    r.set("NVMe received write command count", wide(d.host_write_cmd_cnt, d.host_write_cmd_cnt1));
    r.set("NVMe error log count", wide(d.err_log_cnt, d.err_log_cnt1));
    r.set("NVMe media error(UNECC) count", wide(d.media_err_cnt, d.media_err_cnt1));
    r.set("PCIe link-down total count", wide(d.link_down_total_cnt, d.link_down_total_cnt1));
    r.set("PCIe link-training Gen1 count", wide(d.link_down_gen1_cnt, d.link_down_gen1_cnt1));
    r.set("PCIe link-training Gen2 count", wide(d.link_down_gen2_cnt, d.link_down_gen2_cnt1));
    r.set("PCIe link-training Gen3 count", wide(d.link_down_gen3_cnt, d.link_down_gen3_cnt1));
    r.set("PCIe link-training Gen4 count", wide(d.link_down_gen4_cnt, d.link_down_gen4_cnt1));
}

// These counters are single fields, so they are set directly and not joined with wide().
void add_snapshot_pool_rows(Record& r, const P4_SMART_INFO_DATA& d)
{
    r.set("Map SPB count", d.map_spb_cnt);
    r.set("Data SPB count", d.data_spb_cnt);
    r.set("Mapping pool total PEC", d.map_total_pec);
    r.set("Data pool total PEC", d.data_total_pec);
    r.set("Mapping pool grown defects count", d.map_grown_defects);
    r.set("Data pool grown defects count", d.data_grown_defects);
    r.set("Factory defects count", d.factory_defects);
}

// The digit in the field names gives the flash operation: 2 for reads, 1 for programs, 0 for
// erases. The index into special_exec_error_cnt follows the same numbering.
void add_snapshot_flash_rows(Record& r, const P4_SMART_INFO_DATA& d)
{
    r.set("Flash received read command count", wide(d.recv_cmd_cnt2, d.recv_cmd_cnt2_1));
    // The trailing 1 marks the high half here, not the program operation. Only fields that already
    // carry an operation digit mark their high half with _1.
    r.set("Flash received read command(streaming) count", wide(d.recv_streaming_cmd_cnt, d.recv_streaming_cmd_cnt1));
    r.set("Flash received read DU count", wide(d.recv_unit_cnt2, d.recv_unit_cnt2_1));
    r.set("Flash read error(UNECC) DU count", wide(d.exec_error_cnt2, d.exec_error_cnt2_1));
    r.set("Flash read retry(UNECC) DU count", wide(d.read_retry_unecc_du_cnt, d.read_retry_unecc_du_cnt1));
    // This row and the next three are single fields without a high half.
    r.set("Flash read retry(UNECC) EXT DU count", d.ext_read_retry_du_cnt);
    r.set("Flash read error(erased) DU count", d.read_erased_du_cnt);
    r.set("Flash read retry(erased) DU count", d.read_retry_erased_du_cnt);
    r.set("Flash special read error(UNECC) DU count", d.special_exec_error_cnt[2]);
    r.set("Flash received program command count", wide(d.recv_cmd_cnt1, d.recv_cmd_cnt1_1));
    r.set("Flash received program page count", wide(d.recv_unit_cnt1, d.recv_unit_cnt1_1));
    r.set("Flash program error page count", wide(d.exec_error_cnt1, d.exec_error_cnt1_1));
    r.set("Flash special program error page count", d.special_exec_error_cnt[1]);
    r.set("Flash received erase command count", wide(d.recv_cmd_cnt0, d.recv_cmd_cnt0_1));
    r.set("Flash received erase block count", wide(d.recv_unit_cnt0, d.recv_unit_cnt0_1));
    r.set("Flash erase error block count", wide(d.exec_error_cnt0, d.exec_error_cnt0_1));
    r.set("Flash special erase error block count", d.special_exec_error_cnt[0]);
}

}  // namespace

// The flag must match the firmware that filled `data`. With the wrong value the link counters
// would appear under labels of the other meaning, and nothing in the data would reveal it.
Record internal_smart_record(const NVME_SMART_ATTRI_ID_DATA& data, bool p4)
{
    Record record;
    add_common_head(record, data);
    if (p4) {
        add_p4_downgrade_rows(record, data);
    } else {
        add_recovery_and_link_rows(record, data);
    }
    record.set("Unsafe Power Loss Protection Failure Cycle Count", data.unsafePowerLossProtectionFailtureCycleCount);
    if (!p4) {
        add_cpu_temperatures(record, data);
    }
    add_block_rows(record, data, p4);
    add_power_on_rows(record, data, p4);
    return record;
}

// Produces one flat record; the row groups add no nesting of their own.
Record p4_smart_record(const P4_SMART_INFO_DATA& data)
{
    Record record;
    add_snapshot_device_rows(record, data);
    add_snapshot_host_rows(record, data);
    add_snapshot_pool_rows(record, data);
    add_snapshot_flash_rows(record, data);
    record.set("Max unsafe power cycle time", data.max_unsafe_power_cycle_time);
    record.set("Min unsafe power cycle time", data.min_unsafe_power_cycle_time);
    record.set("Total unsafe power cycle time", data.total_unsafe_power_cycle_time);
    return record;
}

const char* p4_snapshot_key(P4Snapshot snapshot)
{
    // There is no default label, so compilers that check enum switches can report a snapshot added
    // without a key.
    switch (snapshot) {
    case P4Snapshot::runtime:
        return "runtime smart";
    case P4Snapshot::last_time:
        return "last time smart";
    case P4Snapshot::total:
        return "total smart";
    case P4Snapshot::life_time:
        return "life time smart";
    }
    // Reached only by a value that has no case above.
    return "";
}

Record read_internal_smart(DiskBase& base, bool p4)
{
    // Zeroed first, so the struct holds defined values before the transfer.
    NVME_SMART_ATTRI_ID_DATA data{};
    base.read_vendor(NVME_VU_INTERNAL_SMART, 0, 0, data);
    return Record{{"internal smart", internal_smart_record(data, p4)}};
}

Record read_p4_smart(DiskBase& base, P4Snapshot snapshot)
{
    P4_SMART_INFO_DATA data{};
    // The numeric value of the enumerator is the sub-command sent to the drive. Renumbering
    // P4Snapshot would fetch a different snapshot, while the key below would still follow the
    // enumerator's name.
    base.read_vendor(NVME_VU_INTERNAL_SMART, static_cast<int>(snapshot), 0, data);
    return Record{{p4_snapshot_key(snapshot), p4_smart_record(data)}};
}

}  // namespace ondrel::vt
