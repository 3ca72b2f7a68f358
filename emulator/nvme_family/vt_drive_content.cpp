/*
 * Supplies the default data a virtual drive of each project reports: identity, geometry, wear, bad
 * blocks, events and logs. Small builders each fill one record with fixed or formula-made values,
 * and vt_default_content gathers them into one content object. No randomness or clock is involved,
 * so the same project yields the same content each time. Several records repeat the same facts,
 * such as wear limits and die counts, and have to be changed together. The naming functions at the
 * end also serve the builders.
 */
#include "emulator/nvme_family/vt_drive_content.h"

#include "emulator/nvme_family/vt_panic_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ondrel::emulator {

namespace {

// The numbers that differ between projects. Channels, chip enables and units multiply to the die
// count: 8 * 4 * 2 = 64 for p3, 32 for p4, and 16 for both k8 and n7.
struct Geometry {
    std::uint32_t channels;
    std::uint32_t chip_enables;
    std::uint32_t units;
    std::uint32_t blocks;
    std::uint32_t planes;
};

Geometry geometry_of(VtProject project)
{
    switch (project) {
    case VtProject::p3:
        return {8, 4, 2, 2048, 4};
    case VtProject::p4:
        return {8, 2, 2, 1024, 4};
    case VtProject::k8:
        return {4, 2, 2, 1024, 2};
    case VtProject::n7:
    default:
        return {4, 4, 1, 2048, 2};
    }
}

// Only the channel, chip enable, unit, block, plane and die numbers depend on the project; page
// layout, rated wear and capacity are the same for all of them.
vt::USER_DEVICE_INFO geometry_record(const Geometry& geometry)
{
    vt::USER_DEVICE_INFO info{};
    info.channel_number = geometry.channels;
    info.ce_number = geometry.chip_enables;
    info.lun_number = geometry.units;
    info.block_number = geometry.blocks;
    info.page_number = 1152;
    info.page_size = 16384;
    info.spare_page_size = 2208;
    info.bit_per_cell = 3;
    info.total_raw_size = 1024;
    const std::uint32_t flash_id[5] = {0x983C98B3, 0x76F20000, 0x00000001, 0, 0};
    // The copy length is that of the source, so the field must hold at least five 32-bit words.
    std::memcpy(info.flash_id, flash_id, sizeof flash_id);
    info.max_pec_count = 3000;
    info.max_rated_pec = 3000;
    info.au_size = 4096;
    info.raid_config = 1;
    // Derived here so that it cannot drift from its factors. vt_default_content takes its die loop
    // bound from this field.
    info.die_number = geometry.channels * geometry.chip_enables * geometry.units;
    info.plane_number = geometry.planes;
    info.total_die_count = info.die_number;
    info.max_device_capacity = 1024;
    return info;
}

// Longer text is cut at the field width, and text that fills the field gets no terminator. Shorter
// text relies on the caller having zeroed the record beforehand.
void put_text(std::uint8_t* field, std::size_t width, const std::string& text)
{
    std::copy_n(text.begin(), std::min(width, text.size()), field);
}

// Only p4 differs from the others, in its PCI device id and its supported link speed.
vt::NVME_DEVICE_INFO device_info_of(VtProject project)
{
    vt::NVME_DEVICE_INFO info{};
    put_text(info.MCUVersion, sizeof info.MCUVersion, "MCU1.2.3");
    info.SupportOrNot = 1;
    info.LinkSpeed = 3;
    info.LinkWidth = 4;
    info.FwVersionType = 2;
    info.LoaderVersionType = 2;
    info.PCI_VendorId = 0x1FFF;
    info.PCI_DeviceId = project == VtProject::p4 ? 0x5026 : 0x5016;
    info.PCI_SubSys_VendorId = 0x1FFF;
    info.PCI_SubSys_DeviceId = 0x0001;
    info.bootloader_major = 1;
    info.bootloader_minor = 2;
    info.bootloader_build = 3;
    put_text(info.CFX_Reader_MCU_version, sizeof info.CFX_Reader_MCU_version, "VTU10000");
    info.Auto_idle_timer_value = 100;
    info.Temperature_Throttle_Threshold = 353;
    info.Track_count_value = 0;
    info.Enhanced_smart_feature = 3;
    info.Support_PCIE_link_speed = project == VtProject::p4 ? 4 : 3;
    info.Support_PCIE_link_width = 4;
    info.Write_read_authority = 1;
    return info;
}

vt::NVME_FTL_CONFIGURATION_INFO ftl_of()
{
    vt::NVME_FTL_CONFIGURATION_INFO ftl{};
    ftl.FTLMajorVersion = 2;
    ftl.FTLMinorVersion = 5;
    ftl.MapBandBlockCount = 4;
    ftl.CacheBandBlockCount = 3;
    ftl.IsSLCCacheEnabled = 1;
    ftl.TotalRowBlockCount = 1024;
    ftl.GoodBlockThreshold = 900;
    ftl.ExtendedGoodBlockThreshold = 950;
    ftl.ExtendedRowBlockStartId = 1000;
    ftl.PerformanceGuarantee = 1;
    const std::uint32_t pools[7] = {10, 11, 12, 13, 20, 21, 22};
    // Seven words, 28 bytes, go into a field that has no named members, so a reader has to find
    // them by position.
    std::memcpy(ftl.Reserved2, pools, sizeof pools);
    return ftl;
}

vt::GET_SPB_MANAGER_INFORMATION spb_of()
{
    vt::GET_SPB_MANAGER_INFORMATION spb{};
    std::uint32_t fields[21] = {64, 8, 4, 512, 98, 90, 97, 95, 80, 85, 96, 960, 3840, 99, 92, 98, 97, 82, 88, 95, 96};
    // The 21 words, 84 bytes, are laid over the start of the zeroed record. Position alone decides
    // which member receives which number, so inserting or reordering members of the struct
    // silently shifts the values.
    std::memcpy(&spb, fields, sizeof fields);
    return spb;
}

// The figures agree with one another and with the other records. totalEccCount 4100 is 4096
// correctable plus 4 uncorrectable, sumOfPec 253952 is averagePec 124 times opAuCount 2048, and
// grownBadBlkCnt 2 equals the number of grown_bbt entries.
vt::NVME_SMART_ATTRI_ID_DATA internal_smart_of()
{
    vt::NVME_SMART_ATTRI_ID_DATA smart{};
    smart.minTemperature = 290;
    smart.maxTemperature = 345;
    smart.curTemperature = 310;
    smart.warningTempTime = 12;
    smart.criticalTempTime = 1;
    smart.powerCycleCnt = 321;
    smart.unexpectedPowerLossCnt = 7;
    // The ULL suffix keeps the product in 64 bits, as 4,442,400,000,000 is far beyond 32. The
    // extra 5 leaves a remainder, so dividing by 3,600,000,000 gives 1234 only when the result is
    // rounded down.
    smart.powerOnPeriod = 1234ULL * 3600000000ULL + 5;
    smart.controlBusyTime1 = 4000;
    smart.controlBusyTime2 = 4100;
    smart.lifetimeRdSector = 123456789;
    smart.lifetimeWrSector = 987654321;
    smart.hostReadCommand = 5555555;
    smart.hostWriteCommand = 6666666;
    smart.errorCountLog = 2;
    smart.minPec = 100;
    smart.maxPec = 149;
    smart.averagePec = 124;
    smart.grownBadBlkCnt = 2;
    smart.totalEccCount = 4100;
    smart.correctableEccCnt = 4096;
    smart.uncorrectableEccCount = 4;
    smart.programFailCnt = 1;
    smart.eraseFailCnt = 1;
    smart.TotalPCIelinkdowncount = 3;
    smart.TotalPCIelinktrainingtoGen1count = 1;
    smart.CurrentCPUtemperature = 330;
    smart.MaximumCPUtemperature = 360;
    smart.MinimumCPUtemperature = 295;
    smart.totalBadBlockCountInLifeTime = 7;
    smart.spareBlockRatio = 98;
    smart.availableReservedSpace = 100;
    smart.opAuCount = 2048;
    smart.sumOfPec = 253952;
    smart.writeNandPlanePageCount = 77777777;
    smart.readNandAuCount = 88888888;
    return smart;
}

// Most counters are multiples of scale, so neighbouring snapshots differ by a fixed step:
// power_on_time is 3600 for scale 1 and 7200 for scale 2. Minimum temperatures and block counts
// stay constant.
vt::P4_SMART_INFO_DATA snapshot_of(std::uint32_t scale)
{
    vt::P4_SMART_INFO_DATA smart{};
    smart.magic_number = 0x534D4152;
    smart.payload_size = sizeof smart;
    smart.min_temperature = 300;
    smart.max_temperature = static_cast<std::uint16_t>(318 + scale);
    smart.min_cpu_temperature = 305;
    smart.max_cpu_temperature = static_cast<std::uint16_t>(340 + scale);
    smart.power_on_time = 3600 * scale;
    smart.busy_time = 60 * scale;
    smart.host_read_lba_cnt = 1000 * scale;
    // The low word is the same in each snapshot and only the word after it grows. A reader that
    // ignores the second word would see no writes between two snapshots.
    smart.host_write_lba_cnt = 0xFFFFFFF0;
    smart.host_write_lba_cnt1 = scale;  // passes 32 bits
    smart.host_read_cmd_cnt = 50 * scale;
    smart.host_write_cmd_cnt = 70 * scale;
    smart.power_cycles = 10 * scale;
    smart.unsafe_power_cycles = scale;
    smart.map_spb_cnt = 4;
    smart.data_spb_cnt = 60;
    smart.map_total_pec = 400 * scale;
    smart.data_total_pec = 6000 * scale;
    smart.factory_defects = 5;
    smart.recv_cmd_cnt0 = 20 * scale;
    smart.recv_cmd_cnt1 = 300 * scale;
    smart.recv_cmd_cnt2 = 900 * scale;
    smart.recv_unit_cnt2 = 3600 * scale;
    smart.special_exec_error_cnt[0] = 0;
    smart.special_exec_error_cnt[2] = scale;
    return smart;
}

// The table has 300 entries for k8 and 6 for the other projects.
std::vector<vt::BAD_BLOCK_INFO> factory_bbt_of(VtProject project, const Geometry& geometry)
{
    const std::size_t count = project == VtProject::k8 ? 300 : 6;
    std::vector<vt::BAD_BLOCK_INFO> table;
    const std::uint32_t dies = geometry.channels * geometry.chip_enables * geometry.units;
    // Entries go round the dies first, and the plane advances after each full round. For k8 with
    // 16 dies, entry 20 is die 4, plane 1, block 17 + 140 = 157.
    for (std::size_t i = 0; i < count; ++i) {
        const auto die = static_cast<std::uint32_t>(i % dies);
        const auto plane = static_cast<std::uint32_t>(i / dies % geometry.planes);
        const auto block = static_cast<std::uint32_t>(17 + i * 7 % geometry.blocks);
        table.push_back({vt_pda(die, plane, block), die, plane, block});
    }
    return table;
}

// Builds 64 rows whose wear values follow from the index: row 3 starts with 23, 103, 113, and row
// 50 with 70, 100, 110 because the remainder starts again.
std::vector<vt::P4_PEC_TABLE> p4_pec_table_of()
{
    std::vector<vt::P4_PEC_TABLE> table;
    for (std::uint32_t spb = 0; spb < 64; ++spb) {
        // Rows 0 to 3 are pool 1, rows 4 to 59 pool 2, row 60 pool 0 and rows 61 to 63 pool 3.
        // Type is 1 for pool 2 alone.
        const auto pool = static_cast<std::uint16_t>(spb < 4 ? 1 : spb < 60 ? 2 : spb == 60 ? 0 : 3);
        const auto type = static_cast<std::uint16_t>(pool == 2 ? 1 : 0);
        table.push_back({20 + spb, 100 + spb % 50, 110 + spb % 50, pool, type});
    }
    return table;
}

// Summarises the rows of p4_pec_table_of and is written by hand, so both must change together.
// Rows 0 to 3 give the map range 20 to 23, whose mean 21.5 is rounded down to 21. The data limits
// 100 and 149 come from rows 50 and 49.
vt::PEC_OVERVIEW pec_overview_of()
{
    vt::PEC_OVERVIEW overview{};
    overview.map_min_slc_pec = 20;
    overview.map_max_slc_pec = 23;
    overview.map_avg_slc_pec = 21;
    overview.map_min_vpec = 110;
    overview.map_max_vpec = 113;
    overview.map_avg_vpec = 111;
    overview.data_min_xlc_pec = 100;
    overview.data_max_xlc_pec = 149;
    overview.data_avg_xlc_pec = 124;
    overview.data_min_vpec = 110;
    overview.data_max_vpec = 159;
    overview.data_avg_vpec = 134;
    return overview;
}

// The unused slot sits in the middle on purpose of order: a reader that stops at the first empty
// entry misses the three that follow.
std::vector<vt::N7_EVENT_LOG_ENTRY> events_of()
{
    return {
        {1000, 0x10, 0x20, 84, 0x80, 0},  // power on
        {500, 3, 17, 2, 0x40, 1},         // grown bad block
        {0, 0, 0, 0, 0, 0},               // unused slot
        {100000000, 1, 2, 1, 0x40, 0},    // UECC, stamp wraps past 32 bits
        {300, 7, 0, 23, 0x40, 0},         // an id without description
        {2000, 0, 0, 255, 0, 0},          // an id the tool does not report
    };
}

// Each round adds 16 to the first number and 1 to the block, both printed in hexadecimal. Round 2
// of "runtime" reads "[0:1020h] runtime: gc round 2, block 22h".
std::string journal_of(const std::string& name, int lines)
{
    std::string log;
    for (int i = 0; i < lines; ++i) {
        char line[96];
        // snprintf keeps at most 95 characters, so a very long name would lose the end of its
        // line, including the newline.
        std::snprintf(line, sizeof line, "[0:%Xh] %s: gc round %d, block %Xh\n", 0x1000 + i * 16, name.c_str(), i,
                      0x20 + i);
        log += line;
    }
    return log;
}

// One boot line and 240 channel lines, with the bracketed number rising by 37 from 1000 to 9843.
std::string console_of(const std::string& firmware)
{
    std::string log = "UART boot " + firmware + "\n";
    for (int i = 0; i < 240; ++i) {
        log += "[" + std::to_string(1000 + i * 37) + "] nand: channel " + std::to_string(i % 8) + " ready\n";
    }
    return log;
}

Bytes vpd_of()
{
    Bytes vpd(4096, 0);
    // The pattern runs one byte past 256, and byte 256 repeats the 1 of byte 0. Byte 73 is zero
    // inside the pattern (73 * 7 + 1 = 512), so the first zero does not mark the end of the data.
    for (std::size_t i = 0; i < 257; ++i) {
        vpd[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return vpd;
}

// Projects other than p4 keep the build format, firmware name and firmware type that
// VtDriveContent starts with. Their branch name is built from the default version, for example
// main_VTP30108.
void add_build_information(VtDriveContent& content, VtProject project)
{
    const std::string code = vt_project_code(project);
    if (project == VtProject::p4) {
        content.build_format = VtBuildFormat::labelled;
        content.firmware_name = "p4";
        content.firmware_type = "user";
        content.branch_name = "release/p4_v4.2";
    } else {
        content.branch_name = "main_" + vt_default_firmware_version(project);
    }
    // The project code leads both names, giving P3L01020 and P3LDR001 for p3.
    content.loader_version = code + "L01020";
    content.loader_configuration = code + "LDR001";
}

}  // namespace

// This short code is built into model names, default configurations and loader names, so changing
// it alters all of those. An unknown value counts as n7, as in the other switches here.
const char* vt_project_code(VtProject project)
{
    switch (project) {
    case VtProject::p3:
        return "P3";
    case VtProject::p4:
        return "P4";
    case VtProject::k8:
        return "K8";
    case VtProject::n7:
    default:
        return "N7";
    }
}

// Loader names follow no common pattern and are listed one by one; in other modes the name is
// composed from the project code.
std::string vt_model_name(VtProject project, VtMode mode)
{
    if (mode == VtMode::loader) {
        switch (project) {
        case VtProject::p3:
            return "VTNVME_P3LOADER";
        case VtProject::p4:
            return "P4_Loader";
        case VtProject::k8:
            return "K8_BootLoader";
        case VtProject::n7:
        default:
            return "N7_BootLoader";
        }
    }
    return std::string("VELTRANE NVMe SSD ") + vt_project_code(project) + " 1TB";
}

// Each version is exactly eight characters, the width of the firmware revision field in NVMe
// identify data. A longer one would not fit there.
std::string vt_default_firmware_version(VtProject project)
{
    switch (project) {
    case VtProject::p3:
        return "VTP30108";
    case VtProject::p4:
        return "P4A10B05";
    case VtProject::k8:
        return "VTK8001A";
    case VtProject::n7:
    default:
        return "VTN7012B";
    }
}

std::string vt_default_configuration(VtProject project)
{
    return std::string(vt_project_code(project)) + "B1T01";
}

std::string vt_default_product_version(VtProject project)
{
    switch (project) {
    case VtProject::p3:
        return "3.1.0";
    case VtProject::p4:
        return "4.2.1";
    case VtProject::k8:
        return "8.0.3";
    case VtProject::n7:
    default:
        return "7.1.2";
    }
}

// Assembles the content in dependency order: geometry has to be set before the die loop reads its
// die count. Anything not assigned keeps the initial value from VtDriveContent.
VtDriveContent vt_default_content(VtProject project)
{
    const Geometry geometry = geometry_of(project);
    VtDriveContent content;
    content.loader_model_name = vt_model_name(project, VtMode::loader);
    add_build_information(content, project);
    content.device_info = device_info_of(project);
    content.firmware_word_swapped = project == VtProject::k8 || project == VtProject::n7;
    content.geometry = geometry_record(geometry);
    content.ftl = ftl_of();
    content.spb = spb_of();
    // Splits the flat die number with the channel changing fastest, then the chip enable, then the
    // unit. For p4 with 8 channels and 2 chip enables, die 21 becomes channel 5, chip enable 0,
    // unit 1.
    for (std::uint32_t die = 0; die < content.geometry.die_number; ++die) {
        content.p4_dies.push_back({die % geometry.channels, die / geometry.channels % geometry.chip_enables,
                                   die / (geometry.channels * geometry.chip_enables)});
    }
    content.internal_smart = internal_smart_of();
    // Scale starts at 1, since a scale of 0 would leave most counters of the first snapshot at
    // zero.
    for (std::uint32_t i = 0; i < content.snapshots.size(); ++i) {
        content.snapshots[i] = snapshot_of(i + 1);
    }
    content.vpd = vpd_of();
    content.factory_bbt = factory_bbt_of(project, geometry);
    // The first word of each entry packs the other three: 0x03000123 is die 3, plane 0, block
    // 0x123.
    content.grown_bbt = {{0x03000123, 3, 0, 0x123}, {0x01010044, 1, 1, 0x44}};
    content.p4_pec_table = p4_pec_table_of();
    content.pec_overview = pec_overview_of();
    // One count per block, cycling from 100 to 149. The limits set below are those of this cycle,
    // and the mean rounds down to 124 for both 1024 and 2048 blocks, so the formula and the three
    // values go together.
    for (std::uint32_t block = 0; block < geometry.blocks; ++block) {
        content.pec_counts.push_back(100 + block % 50);
    }
    content.max_pec = 149;
    content.min_pec = 100;
    content.average_pec = 124;
    content.events = events_of();
    content.event_time_stamp = 2500;
    // A k8 drive starts without this panic log, which gives a case where none has been assigned.
    if (project != VtProject::k8) {
        content.panic_log =
            vt_panic_log_image("ASSERT ftl_core.c:1234 free block pool empty\nPC=0x0040A1F0 LR=0x0040A0C4\n");
    }
    // Only p4 gets these journals. Their lengths differ, 300, 120 and 1500 lines, and each line
    // carries its journal's name, so mixed-up answers are easy to spot.
    if (project == VtProject::p4) {
        content.jfs_logs = {journal_of("runtime", 300), journal_of("last", 120), journal_of("total", 1500)};
    }
    // The boot line names the default version, so it does not follow a firmware version chosen
    // elsewhere.
    content.console_log = console_of(vt_default_firmware_version(project));
    return content;
}

}  // namespace ondrel::emulator
