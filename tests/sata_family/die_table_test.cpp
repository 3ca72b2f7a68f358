// The die table from the NAND geometry.

#include "disk/errors.h"
#include "disk/projects/sata_family/sx_die_table.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxProject;

namespace {
// Checks how a table of die positions is built from the channel, chip-enable and unit counts, with
// the die count fixing its length. The geometry helper fills in just those four fields, and
// positions reduces the table to comparable triples. Handmade geometries cover the order, short
// tables and refusals; the fixture test then builds the table from an emulated drive's
// configuration.
sx::ATA_USER_DEVICE_INFO geometry(std::uint32_t channels, std::uint32_t chip_enables, std::uint32_t units,
                                  std::uint32_t dies)
{
    sx::ATA_USER_DEVICE_INFO info{};
    info.channel_number = channels;
    info.ce_number = chip_enables;
    info.lun_number = units;
    info.die_number = dies;
    return info;
}

std::vector<std::array<int, 3>> positions(const std::vector<sx::DIE_INFO>& table)
{
    std::vector<std::array<int, 3>> result;
    for (const auto& die : table) {
        result.push_back({die.chn, die.dev, die.lun});
    }
    return result;
}
}  // namespace

TEST(DieTable, UnitOutermostChannelInnermost)
{
    // The channel changes fastest and the unit slowest, so the index is chn + 2 * dev + 4 * lun;
    // {0, 1, 1} lands at 6.
    EXPECT_EQ(positions(sx::die_table(geometry(2, 2, 2, 8))),
              (std::vector<std::array<int, 3>>{
                  {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}));
}

TEST(DieTable, FewerPositionsThanDiesLeaveZeroEntries)
{
    // Three positions for five dies leave the last two entries at zero, which look the same as the
    // first die's position.
    EXPECT_EQ(positions(sx::die_table(geometry(3, 1, 1, 5))),
              (std::vector<std::array<int, 3>>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

TEST(DieTable, ZeroFactorsAndImplausibleGeometriesFail)
{
    // The product of 0, 4 and 4 would stay below two dies and pass a plain size comparison, so a
    // zero factor has to be refused by itself.
    EXPECT_THROW(sx::die_table(geometry(0, 4, 4, 2)), report_tool_error) << "a zero factor is no pass";
    EXPECT_THROW(sx::die_table(geometry(0, 0, 0, 0)), report_tool_error);
    // The product matches the die count here, so only the limit on the channel number can cause
    // the refusal.
    EXPECT_THROW(sx::die_table(geometry(257, 1, 1, 257)), report_tool_error);
    EXPECT_THROW(sx::die_table(geometry(1, 1, 1, 0xFFFFFFFF)), report_tool_error) << "no 4 G entries";
}

TEST(DieTable, MorePositionsThanDiesFail)
{
    EXPECT_THROW(sx::die_table(geometry(2, 2, 2, 7)), sx::die_table_error);
    EXPECT_THROW(sx::die_table(geometry(1, 1, 1, 0)), sx::die_table_error);
    // 256 * 4 * 1 gives 1024 positions, just one more than the 1023 dies.
    EXPECT_THROW(sx::die_table(geometry(256, 4, 1, 1023)), sx::die_table_error);
}

class DieTableRead : public SataFamilyTest {};

TEST_F(DieTableRead, FromTheConfigurationOnly)
{
    const auto drive = add_drive(SxProject::s6);
    const auto session = open_user();
    drive->clear_captured();
    const auto table = session->read_die_table();
    ASSERT_EQ(table.size(), 64u);
    // 64 dies come from 8 channels, 4 chip enables and 2 units, so the last index is 7 + 8 * 3 +
    // 32 * 1 = 63.
    EXPECT_EQ(positions({table.back()}), (std::vector<std::array<int, 3>>{{7, 3, 1}}));
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 1024}}));
    // One die fewer than there are positions must fail, which also shows that the configuration is
    // read again on each call.
    drive->content.configuration.die_number = 63;
    EXPECT_THROW(session->read_die_table(), sx::die_table_error);
}
