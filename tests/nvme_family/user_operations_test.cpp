/*
 * Checks what a user session sends for identity writes, deletions, bad-block marks, formats and
 * reboots, and how it decodes health, console log and information answers. Most tests open a
 * drive, call the session and compare the captured commands by sub, lba, length or payload; some
 * also look at the state the emulated drive kept. Two helpers are tested without a drive, on
 * buffers built by hand. The last two tests restart the drive and reopen it, because new or
 * deleted firmware takes effect only then.
 */
#include "disk/projects/nvme_family/vt_user_commands.h"
#include "emulator/firmware_image.h"
#include "vt_fixture.h"

#include <cstring>

using namespace ondrel;
using emulator::VtMode;
using emulator::VtProject;

class UserOperations : public VtBayTest {
protected:
    // Replaces both members and clears the capture last, so commands sent while opening do not
    // show up in later counts.
    std::shared_ptr<emulator::VtDrive> open(VtProject project)
    {
        drive = add_vt(project);
        session = open_user(bay->node_of(*drive));
        drive->clear_captured();
        return drive;
    }
    // Returns the subs in the order they were sent, so one comparison checks the sequence, the
    // count and that nothing extra went out.
    std::vector<int> subs_of(int code) const
    {
        std::vector<int> subs;
        for (const auto& command : commands_of(*drive, code)) {
            subs.push_back(command.sub);
        }
        return subs;
    }

    std::shared_ptr<emulator::VtDrive> drive;
    std::unique_ptr<VtUser> session;
};

TEST_F(UserOperations, IdentityWritesPadTheirFieldWithBlanks)
{
    open(VtProject::p3);
    session->write_identify("product version", "AB");
    session->write_identify("model name", "VELTRANE X");
    session->write_identify("serial number", "NEW-SERIAL-0123456789-LONG");
    const auto writes = commands_of(*drive, NVME_VU_SET_DEVICE_INFO);
    ASSERT_EQ(writes.size(), 3u);
    // Comparing all 4096 bytes also proves that everything after the padded field is zero.
    Bytes expected(4096, 0);
    std::memcpy(expected.data(), "AB      ", 8);
    EXPECT_EQ(writes[0].sub, 0);
    EXPECT_EQ(writes[0].opcode, 0xF1);
    EXPECT_EQ(writes[0].data_out, expected);
    EXPECT_EQ(writes[1].sub, 1);
    // Ten characters plus 30 blanks fill a field of 40, and the byte after it is still zero.
    EXPECT_EQ(std::string(writes[1].data_out.begin(), writes[1].data_out.begin() + 41),
              "VELTRANE X" + std::string(30, ' ') + std::string(1, '\0'));
    EXPECT_EQ(writes[2].sub, 2);
    EXPECT_EQ(std::string(writes[2].data_out.begin(), writes[2].data_out.begin() + 27),
              std::string("NEW-SERIAL-0123456789-LONG") + '\0')
        << "a longer text is sent in full";

    // A fresh read shows the new texts without their padding, while idfy() keeps what was read at
    // opening. Code that needs current values after a write has to call read_identify.
    const Record idfy = session->read_identify();
    EXPECT_EQ(idfy.at("product version").as_text(), "AB");
    EXPECT_EQ(idfy.at("model name").as_text(), "VELTRANE X");
    EXPECT_EQ(session->idfy().at("product version").as_text(), "3.1.0") << "the session's record stays";
}

TEST_F(UserOperations, IdentityWritesCountCharactersAndRefuseOtherTargets)
{
    const vt::IdentityWrite write = vt::identity_write("product version", "\xC3\xA9t\xC3\xA9");
    // Three characters take five bytes here, and five blanks follow, so the field holds 8
    // characters in 10 bytes. Counting bytes would add only three blanks.
    EXPECT_EQ(std::string(write.buffer.begin(), write.buffer.begin() + 10), "\xC3\xA9t\xC3\xA9     ");
    try {
        vt::identity_write("firmware version", "1");
        FAIL();
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(invaild parameter)");
    }
    // The text has to fit the 4096-byte buffer: exactly 4096 passes, and one more throws instead
    // of being cut.
    EXPECT_THROW(vt::identity_write("model name", std::string(4097, 'x')), std::length_error);
    EXPECT_NO_THROW(vt::identity_write("model name", std::string(4096, 'x')));
}

TEST_F(UserOperations, DeleteFileSequencesPerProject)
{
    struct Case {
        VtProject project;
        const char* name;
        std::vector<int> subs;
    };
    // The order of subs is part of the expectation. An empty list means that the name sends
    // nothing on that project, and this is not an error, even for an unknown name such as "other".
    const Case cases[] = {
        {VtProject::p4, "*", {8, 52, 53}},
        {VtProject::p4, "firmwares", {8}},
        {VtProject::p4, "firmwares keep bb", {8, 53}},
        {VtProject::p4, "firmwares keep pec", {8, 52}},
        {VtProject::p4, "user", {}},
        {VtProject::p3, "*", {8, 13}},
        {VtProject::p3, "firmwares", {0, 1, 20}},
        {VtProject::k8, "firmwares", {0, 1, 20}},  // the drive refuses 20, which is ignored
        {VtProject::n7, "firmwares keep pec", {}},
        {VtProject::n7, "firmwares keep bb", {}},
        {VtProject::n7, "user", {0}},
        {VtProject::n7, "other", {}},
    };
    for (const Case& c : cases) {
        open(c.project);
        EXPECT_NO_THROW(session->delete_file(c.name)) << c.name;
        EXPECT_EQ(subs_of(NVME_VU_DELETE_FILE), c.subs) << emulator::vt_project_code(c.project) << " " << c.name;
        session.reset();
    }
}

// The fault hits sub 1, the second of 0, 1 and 20. The error must reach the caller and stop the
// sequence, so 20 is never sent; only a refusal of 20 itself is ignored.
TEST_F(UserOperations, OnlyTheThirdFirmwareDeletionMayFail)
{
    open(VtProject::n7);
    drive->faults().add(emulator::Fault(emulator::FaultKind::nvme_status, 0x4002,
                                        emulator::vendor_feature_is(vendor_feature(NVME_VU_DELETE_FILE, 1))));
    EXPECT_THROW(session->delete_file("firmwares"), report_driver_error);
    EXPECT_EQ(subs_of(NVME_VU_DELETE_FILE), (std::vector<int>{0, 1}));
}

TEST_F(UserOperations, BadBlockMarksPackTheAddressIntoTheLba)
{
    open(VtProject::p3);
    session->mark_bad_block(3, 1, 0x2345, true);
    session->mark_bad_block(0, 0, 7, false);
    const auto marks = commands_of(*drive, NVME_VU_MARK_BAD_BLOCK);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].opcode, 0xF0);
    // From the low end: block 0x2345 in 16 bits, the first argument 3 from bit 16, the second
    // argument 1 from bit 24, and the flag at bit 40.
    EXPECT_EQ(marks[0].lba, 0x10001032345ULL);
    EXPECT_EQ(marks[1].lba, 7u);
    EXPECT_EQ(drive->content.grown_bbt.back().block, 7u);
    // 256 needs nine bits where eight are available and would spill into the neighbouring field,
    // so it is refused before packing.
    EXPECT_THROW(session->mark_bad_block(256, 0, 1, false), report_tool_error);
    EXPECT_THROW(session->mark_bad_block(0, 0, 0x12345, false), report_tool_error) << "never cut to block 0x2345";
    EXPECT_EQ(commands_of(*drive, NVME_VU_MARK_BAD_BLOCK).size(), 2u) << "a refused address sends nothing";
}

TEST_F(UserOperations, FormatSavePecAndRebootAreControlCommands)
{
    open(VtProject::k8);
    session->low_level_format();
    session->low_level_format(true);
    session->save_pec_table();
    EXPECT_EQ(subs_of(NVME_VU_LOW_LEVEL_FORMAT), (std::vector<int>{0, 1}));
    // The drive's own history confirms that the commands were carried out in this order, not
    // merely received.
    EXPECT_EQ(drive->history.actions, (std::vector<std::string>{"format 0", "format 1", "save pec"}));
    session->reboot();
    const auto reboot = commands_of(*drive, NVME_VU_REBOOT);
    ASSERT_EQ(reboot.size(), 1u);
    EXPECT_EQ(reboot[0].opcode, 0xF0);
    EXPECT_EQ(bay->node_of(*drive), "") << "the drive restarted";
}

TEST_F(UserOperations, HealthGrades)
{
    open(VtProject::p4);
    // Only 0, 1 and 2 have names; any higher value, up to the byte's limit, must give "Unknown"
    // and not an error.
    const std::pair<std::uint8_t, const char*> grades[] = {
        {0, "good"}, {1, "warning"}, {2, "bad"}, {3, "Unknown"}, {200, "Unknown"}};
    for (const auto& [grade, text] : grades) {
        drive->content.health = grade;
        EXPECT_EQ(session->health_conditon(), text);
    }
}

// The offset counts pieces, not bytes. The 2504 characters come as 1000, 1000 and 504, so three
// reads finish the log and the last one has lba 2. The text must be appended before the flag is
// tested, or the last 504 characters would be lost.
TEST_F(UserOperations, ConsoleLogPiecesUntilTheDriveSaysFinished)
{
    open(VtProject::k8);
    drive->content.console_log = std::string(2500, 'a') + "tail";
    drive->content.console_piece = 1000;
    std::string log;
    std::uint64_t offset = 0;
    for (bool finished = false; !finished; ++offset) {
        std::string text;
        std::tie(finished, text) = session->read_console_log(offset);
        log += text;
        // Stops the loop if the drive never reports the end.
        ASSERT_LT(offset, 10u);
    }
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(log, drive->content.console_log) << "the finishing answer still carries text";
    const auto reads = commands_of(*drive, NVME_VU_READ_CONSOLE_LOG);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].lba, 2u);
    EXPECT_EQ(reads[2].length, 16384u);

    // Switches the emulator to its other way of signalling the end. The result must be the same:
    // piece 2 is finished and still has text, piece 1 is not finished.
    drive->content.console_end_mark = true;
    EXPECT_EQ(session->read_console_log(2), std::make_pair(true, std::string(500, 'a') + "tail"));
    EXPECT_EQ(session->read_console_log(1), std::make_pair(false, std::string(1000, 'a')));
}

// bufferSize only decides whether the log is finished, which holds for 0 and for the end mark. The
// text runs to the first NUL whatever the size says, so "rest" is left out even with size 12, and
// "ok!" is still returned with size 0.
TEST_F(UserOperations, ConsoleLogTextStopsAtTheFirstNulAndDropsBadBytes)
{
    vt::CONSOLE_LOG log{};
    log.bufferSize = 12;
    std::memcpy(log.buffer, "ok\xFF!\0rest", 9);
    EXPECT_EQ(vt::console_log_piece(log), std::make_pair(false, std::string("ok!")));
    log.bufferSize = vt::CONSOLE_LOG_END_MARK;
    EXPECT_TRUE(vt::console_log_piece(log).first);
    log.bufferSize = 0;
    EXPECT_EQ(vt::console_log_piece(log), std::make_pair(true, std::string("ok!")));
}

TEST_F(UserOperations, InformationRecordsAsTheDriveKeepsThem)
{
    open(VtProject::n7);
    const vt::USER_DEVICE_INFO geometry = session->read_device_configuration_info();
    EXPECT_EQ(geometry.block_number, 2048u);
    // The explicit length avoids relying on a terminating NUL in the fixed array.
    EXPECT_EQ(std::string(geometry.config_id, 7), "N7B1T01");
    EXPECT_EQ(session->get_ftl_configuration_info().MapBandBlockCount, 4u);
    EXPECT_EQ(session->get_spb_manager_information().DiskHealthScore, 96u);
    const Bytes vpd = session->get_get_vpd_info();
    EXPECT_EQ(vpd, drive->content.vpd);
    EXPECT_EQ(session->read_identify().at("support vpd").as_int(), 1);
    const auto smart = std::get<NVME_STANDARD_SMART_STRUCT>(session->read_smart());
    // Copied first because EXPECT_EQ takes its arguments by reference, which a packed field may
    // not allow. The standard SMART temperature is in kelvin, so 310 is 37 degrees Celsius.
    const std::uint16_t temperature = smart.temperature;  // a packed field
    EXPECT_EQ(temperature, 310);
    const std::pair<int, int> expected[] = {{NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0},
                                            {NVME_VU_GET_FTL_CONFIGURATION_INFO, 0},
                                            {NVME_VU_GET_SPB_MANAGER_INFO, 0},
                                            {NVME_VU_GET_VPD_INFO, 0}};
    const auto sent = vendor_commands(*drive);
    // Six reads were made, but identify and SMART are standard commands and do not count as vendor
    // ones.
    ASSERT_EQ(sent.size(), 4u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].is(expected[i].first, expected[i].second)) << i;
        EXPECT_EQ(sent[i].length, 4096u);
    }
}

TEST_F(UserOperations, DownloadSetsTheK8FlagAndTheNewFirmwareRunsAfterTheRestart)
{
    open(VtProject::k8);
    session->download_microcode(emulator::make_firmware_image({"VTK8002B", "K8B2T02"}), "8.1.0");
    session.reset();
    // Checked after the reset, so it covers closing the session too: once a K8 download is done,
    // no lock may be written.
    EXPECT_EQ(lock_writes(*drive), 0u);
    // The downloaded firmware starts running only with the restart, and the rescan is needed
    // before the drive can be opened again.
    drive->restart();
    scan_device(bay->port_of(*drive));
    const auto reopened = open_user();
    EXPECT_EQ(reopened->idfy().at("firmware version").as_text(), "VTK8002B");
    EXPECT_EQ(reopened->idfy().at("product version").as_text(), "8.1.0");
    EXPECT_EQ(std::string(reopened->read_device_configuration_info().config_id, 7), "K8B2T02");
}

TEST_F(UserOperations, ADriveWithoutUserFirmwareRebootsIntoItsLoader)
{
    open(VtProject::p3);
    session->delete_file("user");
    session->reboot();
    session.reset();
    scan_device(bay->port_of(*drive));
    EXPECT_EQ(drive->mode(), VtMode::loader);
    // Opening as a user must fail in loader mode; the broad exception type leaves open which error
    // it is. The loader session then works on the same drive.
    EXPECT_THROW(open_user(), std::exception);
    const auto loader = open_loader();
    EXPECT_EQ(loader->project(), "P3");
    EXPECT_EQ(loader->idfy().at("model name").as_text(), "VTNVME_P3LOADER");
}
