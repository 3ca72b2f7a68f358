/*
 * Supplies the default data of a simulated drive for each project. sx_default_content starts from
 * a small geometry record and derives the configuration, the erase-count table and the per-die
 * counters from it, then adds fixed SMART values, events and bad blocks. Several figures appear in
 * more than one place and have to agree, such as the erase-count limits and the number of grown
 * bad blocks, so change them together.
 */
#include "emulator/sata_family/sx_drive_content.h"

#include "disk/projects/sata_family/sx_internal_smart.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
// Holds the figures that vary by project; configuration_of fills in the others with the same
// constants for all of them.
struct Geometry {
    std::uint32_t channels;
    std::uint32_t chip_enables;
    std::uint32_t units;
    std::uint32_t blocks;
    std::uint32_t planes;
    const char* board;
};

Geometry geometry_of(SxProject project)
{
    switch (project) {
    case SxProject::s4:
        return {4, 2, 1, 1024, 2, "S4B512"};
    case SxProject::s5:
        return {8, 2, 2, 2048, 4, "S5B1T"};
    case SxProject::s6:
    // A value outside the enum is treated as s6, here and in the other switches of this namespace.
    default:
        return {8, 4, 2, 2048, 4, "S6B2T"};
    }
}

sx::ATA_USER_DEVICE_INFO configuration_of(const Geometry& geometry)
{
    sx::ATA_USER_DEVICE_INFO info{};
    info.channel_number = geometry.channels;
    info.ce_number = geometry.chip_enables;
    info.lun_number = geometry.units;
    info.block_number = geometry.blocks;
    info.page_number = 1152;
    info.page_size = 16384;
    info.spare_page_size = 2208;
    info.bit_per_cell = 3;
    info.total_raw_size = 512;
    const std::uint32_t flash_id[5] = {0x983C98B3, 0x76F20000, 0, 0, 0};
    // Copies 20 bytes, so flash_id must be at least that large.
    std::memcpy(info.flash_id, flash_id, sizeof flash_id);
    info.max_pec_count = 3000;
    // The limit keeps a long board name from running over the field. A shorter one leaves the
    // zeros from the initialisation behind it, but a name that fills the field has no terminator.
    std::memcpy(info.config_id, geometry.board, std::min(sizeof info.config_id, std::strlen(geometry.board)));
    info.max_rated_pec = 3000;
    info.au_size = 4096;
    info.raid_config = 1;
    // Dies multiply out to 4 * 2 * 1 = 8 for s4, 8 * 2 * 2 = 32 for s5 and 8 * 4 * 2 = 64 for s6.
    info.die_number = geometry.channels * geometry.chip_enables * geometry.units;
    info.plane_number = geometry.planes;
    return info;
}

sx::ATA_SMART_ATTRI_ID_DATA internal_smart_of()
{
    sx::ATA_SMART_ATTRI_ID_DATA smart{};
    // The period is in microseconds; the extra 5 disappear when it is divided down to 1234 whole
    // hours.
    smart.powerOnPeriod = 1234 * sx::MICROSECONDS_PER_HOUR + 5;
    smart.powerCycleCnt = 321;
    smart.unexpectedPowerLossCnt = 7;
    smart.eccOnTheFlyErrorCnt = 2;
    smart.CorrectableEccCnt = 4096;
    smart.eccEvent = 4100;
    smart.minRawReadErrorRate = 100;
    smart.minProgramRate = 100;
    smart.minEraseFailRate = 100;
    // Agrees with the one entry that total_bbt has beyond factory_bbt.
    smart.grownBadBlkCnt = 1;
    smart.currentTemperature = 38;
    smart.minTemperature = -5;
    smart.maxTemperature = 71;
    smart.TemperatureBaseConst = 40;
    smart.lifetimeWrSector = 987654321;
    smart.lifetimeRdSector = 123456789;
    // These three repeat min_pec, max_pec and average_pec of the content and describe the same
    // pec_table.
    smart.minPec = 100;
    smart.maxPec = 149;
    smart.averagePec = 124;
    smart.totalSataLinkDowngradeCnt = {1, 2, 3, 0};
    smart.controllerTemperatureCurrent = 55;
    smart.controllerTemperatureMax = 90;
    smart.controllerTemperatureMin = 12;
    smart.writeAuCount = 55555;
    smart.DriveStatus = 0;
    return smart;
}

std::vector<sx::EVENT_LOG_ENTRY> events_of()
{
    return {
        {1000, 1, 0, 0x10, 0x20},  // UECC event
        {500, 2, 0, 3, 17},        // grown bad block
        {0, 0, 0, 0, 0},           // unused slot
        {2000, 40, 0, 0, 0},       // an id the tool does not report
        {300, 28, 0, 1, 2},        // an id without description
    };
}
}  // namespace

std::string sx_default_version(SxProject project)
{
    switch (project) {
    case SxProject::s4:
        return "VS4R1A05";
    case SxProject::s5:
        return "VSS5A102";
    case SxProject::s6:
    default:
        return "VS6R1G01";
    }
}

std::string sx_model_name(SxProject project, SxMode mode)
{
    if (mode == SxMode::loader) {
        // In loader mode s4 and s5 share one name, so the model alone does not tell them apart.
        return project == SxProject::s6 ? "VTSATA_S6LOADER" : "VELTRANE Loader";
    }
    switch (project) {
    case SxProject::s4:
        return "VELTRANE SATA SSD S4 512GB";
    case SxProject::s5:
        return "VELTRANE SATA SSD S5 1TB";
    case SxProject::s6:
    default:
        return "VELTRANE SATA SSD S6 2TB";
    }
}

const char* sx_project_code(SxProject project)
{
    switch (project) {
    case SxProject::s4:
        return "S4";
    case SxProject::s5:
        return "S5";
    case SxProject::s6:
    default:
        return "S6";
    }
}

// Fields not set here keep their defaults; the panic log stays empty, which means that no panic
// happened.
SxDriveContent sx_default_content(SxProject project)
{
    const Geometry geometry = geometry_of(project);
    SxDriveContent content;
    content.internal_version = sx_default_version(project);
    content.configuration = configuration_of(geometry);
    content.mcu = sx::MCU_VERSION{0x21, 0x34, 2, {}};
    content.bootloader = sx::BOOTLOADER_VERSION{1, 2, 34, {}};
    content.version_type = sx::VERSION_TYPE{2, 2, {}};
    content.factory_bbt = {{0x100, 0, 0, 17}, {0x200, 1, 1, 200}};
    // Repeats the factory blocks and adds one grown block, which is lost when a format copies the
    // factory list back.
    content.total_bbt = {{0x100, 0, 0, 17}, {0x200, 1, 1, 200}, {0x300, 2, 0, 33}};
    content.internal_smart = internal_smart_of();
    for (std::uint32_t block = 0; block < geometry.blocks; ++block) {
        // Counts run from 100 to 149 and start over every 50 blocks. With 1024 blocks the mean is
        // 127176 / 1024 = 124.2, and with 2048 it is 124.5, so the truncated average is 124 for
        // both sizes.
        content.pec_table.push_back(static_cast<std::uint16_t>(100 + block % 50));
    }
    content.min_pec = 100;
    content.max_pec = 149;
    content.average_pec = 124;
    content.events = events_of();
    content.build_info =
        "*  main_" + content.internal_version + "\n* Version: release\n* Compiling time: 2026-03-01 12:00:00\n";
    // Needs the configuration set above. The 8 dies of s4 get ecc 100 to 107 and unecc 0, 1, 2, 0,
    // 1, 2, 0, 1.
    for (std::uint32_t die = 0; die < content.configuration.die_number; ++die) {
        content.ecc.push_back(100 + die);
        content.unecc.push_back(die % 3);
    }
    return content;
}

}  // namespace ondrel::emulator
