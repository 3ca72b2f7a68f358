// The bad-block walk: stop at two zero entries, never take the last entry.

#include "disk/projects/sata_family/sx_bad_blocks.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxProject;

namespace {
// Checks the walk that turns a flat array of bad-block entries into a record of dies, each holding
// planes, each holding a list of block numbers. Handmade tables cover the stop rule and the
// ordering, with map_of padding short lists with zero entries up to the table size. The fixture
// tests then read the factory and total tables through a user session and check the commands sent
// and a refused read.
Record map_of(std::vector<sx::BAD_BLOCK_INFO> entries, std::size_t count = sx::BAD_BLOCK_TABLE_ENTRIES)
{
    entries.resize(count, sx::BAD_BLOCK_INFO{});
    return sx::bad_block_map(entries.data(), entries.size());
}

Value blocks(std::initializer_list<Value> items)
{
    return Value::list(items);
}
}  // namespace

TEST(BadBlockWalk, Cases)
{
    // Entries are written as pda, die, plane, block. One zero entry followed by a non-zero one
    // counts as block 0 of die 0, plane 0. In the pda case the first two entries are zero apart
    // from the pda, so the walk ends before it reaches die 2.
    const struct {
        const char* name;
        std::vector<sx::BAD_BLOCK_INFO> entries;
        Record expected;
    } cases[] = {
        {"empty table", {}, Record{}},
        {"zero entry then a block",
         {{0, 0, 0, 0}, {0, 1, 0, 17}},
         Record{{0, Record{{0, blocks({0})}}}, {1, Record{{0, blocks({17})}}}}},
        {"pda is not looked at", {{0xFFFFFFFF, 0, 0, 0}, {7, 0, 0, 0}, {0, 2, 1, 5}}, Record{}},
        {"dies and planes in order of first appearance",
         {{0, 3, 1, 9}, {0, 1, 0, 4}, {0, 3, 0, 2}, {0, 3, 1, 8}},
         Record{{3, Record{{1, blocks({9, 8})}, {0, blocks({2})}}}, {1, Record{{0, blocks({4})}}}}},
        {"a zero entry inside the table counts",
         {{0, 1, 0, 4}, {0, 0, 0, 0}, {0, 1, 0, 5}},
         Record{{1, Record{{0, blocks({4, 5})}}}, {0, Record{{0, blocks({0})}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_of(c.entries), c.expected) << c.name;
    }
}

TEST(BadBlockWalk, TheLastEntryIsNeverTaken)
{
    // With block 1 in every entry there is no zero pair to stop at, so only the rule about the
    // last entry ends the walk.
    std::vector<sx::BAD_BLOCK_INFO> full(sx::BAD_BLOCK_TABLE_ENTRIES, sx::BAD_BLOCK_INFO{0, 0, 0, 1});
    full.back() = sx::BAD_BLOCK_INFO{0, 5, 0, 99};
    const Record map = sx::bad_block_map(full.data(), full.size());
    ASSERT_EQ(map.size(), 1u) << "die 5 only appears in entry 4095";
    EXPECT_EQ(map.at(0).at(0).size(), sx::BAD_BLOCK_TABLE_ENTRIES - 1);
    // A lone entry is also the last one, so it is skipped; a count of zero gives an empty record
    // too.
    EXPECT_EQ(sx::bad_block_map(full.data(), 1), Record{});
    EXPECT_EQ(sx::bad_block_map(full.data(), 0), Record{});
}

class BadBlockTables : public SataFamilyTest {};

TEST_F(BadBlockTables, FactoryAndTotalFromTheDrive)
{
    const auto drive = add_drive(SxProject::s4);
    const auto session = open_user();
    // Drops what was captured while the session opened, so the comparison below sees the two table
    // reads alone.
    drive->clear_captured();
    EXPECT_EQ(session->read_factory_bbt(), (Record{{0, Record{{0, blocks({17})}}}, {1, Record{{1, blocks({200})}}}}));
    EXPECT_EQ(
        session->read_total_bbt(),
        (Record{{0, Record{{0, blocks({17})}}}, {1, Record{{1, blocks({200})}}}, {2, Record{{0, blocks({33})}}}}));
    // The sub-command selects the table: 1 reads the factory blocks and 0 the total, which adds
    // die 2 here.
    EXPECT_EQ(operations(*drive),
              (std::vector<VendorCommand>{{ATA_VU_GET_BBT, 1, 0, 65536}, {ATA_VU_GET_BBT, 0, 0, 65536}}));
}

TEST_F(BadBlockTables, ARefusedTableFails)
{
    const auto drive = add_drive(SxProject::s6);
    const auto session = open_user();
    // The fault matches sub-command 1 only, which is the factory read. The device error has to
    // reach the caller instead of turning into an empty table.
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4,
                                        emulator::vendor_feature_is(vendor_feature(ATA_VU_GET_BBT, 1))));
    EXPECT_THROW(session->read_factory_bbt(), report_device_error);
}
