// Every operation of both sessions against the firmware models of each generation.

#include "sata_support.h"

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

// Runs the operations of the user and loader sessions once against each drive generation, to show
// that they work on all three models. Detailed results are left to the other tests; here sizes and
// a few known values are enough. The user test reads first and then changes the drive, because
// formatting or deleting firmware earlier could alter what the readers see. The loader test
// finishes with the reboot for the same reason.
class EndToEnd : public SataFamilyTest, public ::testing::WithParamInterface<SxProject> {};

TEST_P(EndToEnd, UserSessionRunsEveryReader)
{
    const auto drive = add_drive(GetParam());
    const auto session = open_user();
    const sx::ATA_USER_DEVICE_INFO configuration = session->read_device_configuration_info();
    // Table sizes are compared with the drive's own configuration rather than fixed numbers, so
    // one test body fits every generation.
    const std::uint32_t dies = configuration.die_number;

    EXPECT_EQ(session->read_smart().smartAttriEntry[0].id, 9);
    EXPECT_EQ(session->read_device_info().at("bootloader").as_text(), "1.02.0034");
    EXPECT_EQ(session->read_factory_bbt().size(), 2u);
    EXPECT_EQ(session->read_total_bbt().size(), 3u);
    EXPECT_EQ(session->read_internal_smart().at("internal smart").size(), 55u);
    EXPECT_EQ(session->read_pec_table().size(), configuration.block_number);
    EXPECT_EQ(session->get_min_pec_value(), 100);
    EXPECT_EQ(session->get_max_pec_value(), 149);
    EXPECT_EQ(session->get_average_pec_value(), 124);
    EXPECT_EQ(session->read_event_log().at("event").size(), 3u);
    // A drive without a stored panic gives an empty optional, not an error.
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
    EXPECT_EQ(session->read_build_info().size(), 3u);
    const Value counts = session->read_unecc_table();
    // The list holds two runs of one count per die, so index dies + 1 is the second die of the
    // second run; with 64 dies that is index 65.
    ASSERT_EQ(counts.size(), 2u * dies);
    EXPECT_EQ(counts.item(0), Value(100));
    EXPECT_EQ(counts.item(dies + 1), Value(1));
    EXPECT_EQ(session->read_die_table().size(), dies);
    EXPECT_EQ(session->health_conditon(), "good");
    EXPECT_EQ(session->get_port_name(), std::nullopt);
    EXPECT_NO_THROW(session->save_pec_table());
    EXPECT_NO_THROW(session->mark_bad_block(0, 1, 2, false));
    EXPECT_NO_THROW(session->delete_file("user"));
    EXPECT_NO_THROW(session->low_level_format(true, true));
    EXPECT_NO_THROW(session->write_identify("product version", "P1.0.1"));
    EXPECT_NO_THROW(session->burn_firmware(Bytes(1000, 0x5A), "user"));
    // Reads the identify data back after the burn, which shows that the written product version
    // reached the drive and was kept.
    EXPECT_EQ(session->read_identify().at("product version").as_text(), "P1.0.1");
}

TEST_P(EndToEnd, LoaderSessionRunsEveryOperation)
{
    const auto drive = add_drive(GetParam(), SxMode::loader);
    // Placed in the drive's content before the session opens, so that check_vendor_pin has a known
    // value to return.
    drive->content.vendor_pin = 1;
    const auto session = open_loader();
    EXPECT_EQ(session->read_identify().at("model name").as_text(), drive->model());
    EXPECT_EQ(session->check_vendor_pin(), 1u);
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
    EXPECT_NO_THROW(session->low_level_format(false));
    EXPECT_NO_THROW(session->burn_firmware(Bytes(70000, 1), "loader"));
    EXPECT_EQ(session->get_port_name(), std::nullopt);
    EXPECT_NO_THROW(session->reboot());
    // The history lists the format and the reboot in the order they ran; the burn between them
    // adds no action. The 0 corresponds to the false passed to low_level_format.
    EXPECT_EQ(drive->history.actions, (std::vector<std::string>{"format 0", "reboot"}));
}

INSTANTIATE_TEST_SUITE_P(Generations, EndToEnd, ::testing::Values(SxProject::s4, SxProject::s5, SxProject::s6),
                         [](const ::testing::TestParamInfo<SxProject>& generation) {
                             // Adding 4 to the enumerator's number gives the test names S4, S5 and
                             // S6. This relies on the generations being numbered from 0 without
                             // gaps, and a duplicate name would be refused by gtest.
                             return std::string("S") + std::to_string(static_cast<int>(generation.param) + 4);
                         });
