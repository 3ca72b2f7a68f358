// Every operation of both sessions against a drive of every generation in the bay.

#include "vt_fixture.h"

using namespace ondrel;
using emulator::VtMode;
using emulator::VtProject;

// Runs each test body once per project, and the two predicates pick the expectations that differ.
// An operation a project lacks still has to fail in its own defined way, so the branches assert
// the error instead of skipping the call.
class EveryProject : public VtBayTest, public ::testing::WithParamInterface<VtProject> {
protected:
    bool p4() const { return GetParam() == VtProject::p4; }
    bool k8() const { return GetParam() == VtProject::k8; }
};

TEST_P(EveryProject, UserSessionReaders)
{
    auto drive = add_vt(GetParam());
    const auto session = open_user();
    EXPECT_EQ(session->project(), emulator::vt_project_code(GetParam()));
    EXPECT_FALSE(session->is_loader());
    EXPECT_EQ(session->read_identify().at("serial number").as_text(), "VT-0001");
    EXPECT_NO_THROW(session->read_smart());
    EXPECT_TRUE(session->read_device_info().contains("transfer mode"));
    EXPECT_GT(session->read_device_configuration_info().block_number, 0u);
    EXPECT_EQ(session->get_ftl_configuration_info().FTLMajorVersion, 2u);
    EXPECT_FALSE(session->read_build_info().empty());
    EXPECT_EQ(session->health_conditon(), "good");
    EXPECT_EQ(session->get_get_vpd_info().size(), 4096u);
    EXPECT_EQ(session->get_spb_manager_information().SLCSPBCount, 64u);
    EXPECT_FALSE(session->read_console_log(0).second.empty());
    EXPECT_EQ(session->read_internal_smart().at("internal smart").at("Current temperature"), Value(37));
    if (p4()) {
        EXPECT_TRUE(session->read_runtime_smart().contains("runtime smart"));
        EXPECT_TRUE(session->read_last_time_smart().contains("last time smart"));
        EXPECT_TRUE(session->read_total_smart().contains("total smart"));
        EXPECT_TRUE(session->read_life_time_smart().contains("life time smart"));
    } else {
        EXPECT_THROW(session->read_runtime_smart(), report_driver_error) << "older firmware keeps no snapshots";
    }
    const Value factory = session->read_factory_bbt();
    const Value total = session->read_total_bbt();
    const Value grown = session->read_grown_bbt();
    // The same call returns different shapes by project: the factory table is a list on P4 alone,
    // while the total table is a record on the other three. Callers have to test the kind before
    // they index into it.
    EXPECT_EQ(factory.is_list(), p4());
    EXPECT_EQ(total.is_record(), !p4());
    EXPECT_TRUE(grown.is_list());
    EXPECT_FALSE(session->read_pec_table().is_text());
    EXPECT_EQ(session->get_max_pec_value(), 149);
    EXPECT_EQ(session->get_min_pec_value(), 100);
    // The midpoint of 100 and 149 is 124.5; the average comes back as a whole number, without the
    // fraction.
    EXPECT_EQ(session->get_average_pec_value(), 124);
    if (p4()) {
        EXPECT_EQ(session->read_pec_overview().map_max_slc_pec, 23u);
    }
    EXPECT_EQ(session->read_panic_log().has_value(), !k8());
    EXPECT_TRUE(session->read_event_log().at("event").is_list());
    // P4 reads its dies as a list from the drive and the others compute them from the geometry,
    // yet both must agree with the emulated die count.
    EXPECT_EQ(session->read_die_table().size(), drive->content.geometry.die_number);
    EXPECT_EQ(session->read_unecc_table(), Value(""));
    if (p4()) {
        EXPECT_EQ(session->read_jfs_log_size(2), drive->content.jfs_logs[2].size());
        EXPECT_EQ(session->read_jfs_log(2, 0, 32768).substr(0, 9), "[0:1000h]");
    } else {
        EXPECT_THROW(session->read_jfs_log_size(2), not_supported_error);
    }
}

// The order matters: identity fields are written and read back first, and the deletions come last
// because they remove the firmware that the reboot would start. The open session has to survive
// these deletions until it has sent the reboot.
TEST_P(EveryProject, UserSessionWritesAndMaintenance)
{
    auto drive = add_vt(GetParam());
    auto session = open_user();
    session->write_identify("product version", "9.9.9");
    session->write_identify("model name", "VELTRANE NVMe SSD RENAMED");
    session->write_identify("serial number", "VT-0002");
    const Record idfy = session->read_identify();
    EXPECT_EQ(idfy.at("product version").as_text(), "9.9.9");
    EXPECT_EQ(idfy.at("model name").as_text(), "VELTRANE NVMe SSD RENAMED");
    EXPECT_EQ(idfy.at("serial number").as_text(), "VT-0002");
    session->mark_bad_block(1, 0, 77, true);
    session->save_pec_table();
    session->low_level_format(true);
    session->low_level_format(false);
    EXPECT_NO_THROW(session->delete_file("*"));
    EXPECT_NO_THROW(session->delete_file("firmwares"));
    // The name depends on the project because P4 sends no command for "user" and N7 sends none for
    // "firmwares keep bb".
    EXPECT_NO_THROW(session->delete_file(p4() ? "firmwares keep bb" : "user"));
    EXPECT_EQ(session->get_port_name(), bay->port_of(*drive));
    session->reboot();
    session.reset();
    // The rescan goes by port, since a restarted drive has no node until it is scanned again.
    scan_device(bay->port_of(*drive));
    EXPECT_EQ(drive->mode(), VtMode::loader) << "the firmware files were deleted";
}

// Takes a drive from its loader to running user firmware: read, format, burn, reboot, rescan, then
// open a user session. The product version given to the burn must be the one the user session
// later reports.
TEST_P(EveryProject, LoaderSessionOperations)
{
    auto drive = add_vt(GetParam(), VtMode::loader);
    auto session = open_loader();
    EXPECT_TRUE(session->is_loader());
    EXPECT_EQ(session->project(), emulator::vt_project_code(GetParam()));
    EXPECT_EQ(session->read_identify().at("model name").as_text(), drive->content.loader_model_name);
    EXPECT_EQ(session->get_port_name(), bay->port_of(*drive));
    if (p4()) {
        EXPECT_EQ(session->read_firmware_info().at("firmware type").as_text(), "loader");
        EXPECT_GT(session->read_jfs_log_size(0), 0u);
        EXPECT_FALSE(session->read_jfs_log(0, 0, 32768).empty());
    } else {
        // The two refusals differ in type: firmware information fails with a driver error, while
        // JFS logs are reported as not supported.
        EXPECT_THROW(session->read_firmware_info(), report_driver_error);
        EXPECT_THROW(session->read_jfs_log(0, 0, 32768), not_supported_error);
    }
    EXPECT_EQ(session->read_panic_log().has_value(), !k8());
    EXPECT_EQ(session->check_vendor_pin(), 0u);
    session->low_level_format(true);
    // The payload is 8192 equal bytes and not a built firmware image, so this test covers the
    // route through burn and reboot, not the firmware information inside an image.
    session->burn_firmware(Bytes(8192, 0x5A), "user", "1.0.1");
    session->reboot();
    session.reset();
    scan_device(bay->port_of(*drive));
    EXPECT_EQ(drive->mode(), VtMode::user);
    const auto user = open_user();
    EXPECT_EQ(user->project(), emulator::vt_project_code(GetParam()));
    EXPECT_EQ(user->idfy().at("product version").as_text(), "1.0.1");
}

INSTANTIATE_TEST_SUITE_P(Generations, EveryProject,
                         ::testing::Values(VtProject::p3, VtProject::p4, VtProject::k8, VtProject::n7),
                         [](const ::testing::TestParamInfo<VtProject>& generation) {
                             // The project code becomes the suffix of the test name, so it must be
                             // unique among the four values and consist of letters, digits or
                             // underscores.
                             return std::string(emulator::vt_project_code(generation.param));
                         });
