/*
 * Opens user sessions on emulated drives and checks what opening puts on the wire, and what
 * remains when it fails or ends. add_vt() places a drive in the bay, and open_user() then
 * identifies it, unlocks it and reads its build information, from which the project name and the
 * merged identify record follow. Captured vendor commands show the order of these steps and count
 * the lock writes that give the unlock back. The capture has to be cleared just before the step
 * being measured, or earlier commands are counted too.
 */
#include "vt_fixture.h"

#include "emulator/firmware_image.h"

using namespace ondrel;
using emulator::VtBuildFormat;
using emulator::VtMode;
using emulator::VtProject;

class UserSessionOpen : public VtBayTest {};

TEST_F(UserSessionOpen, ASecondGenerationDriveIsNamedByItsBuildInformation)
{
    add_vt(VtProject::p4);
    const auto session = open_user();
    EXPECT_EQ(session->project(), "P4");
    EXPECT_EQ(session->serial_number(), "VT-0001");
    const Record& idfy = session->idfy();
    EXPECT_EQ(idfy.entry(0).key, Key("serial number"));
    EXPECT_EQ(idfy.at("product version").as_text(), "4.2.1") << "identify keys stay where they were";
    // The record keeps the name in lower case while project() above gives "P4", so the
    // upper-casing touches the project name and not the merged key.
    EXPECT_EQ(idfy.at("firmware name").as_text(), "p4");
    EXPECT_EQ(idfy.at("firmware type").as_text(), "user");
    EXPECT_EQ(idfy.at("firmware version").as_text(), "P4A10B05");
    EXPECT_EQ(idfy.at("config").as_text(), "P4B1T01");
    EXPECT_EQ(idfy.at("loader version").as_text(), "P4L01020");
    EXPECT_EQ(idfy.at("loader configuration").as_text(), "P4LDR001");
    EXPECT_EQ(idfy.find("link speed"), nullptr) << "the device information is not merged";
}

TEST_F(UserSessionOpen, TheFirmwareNameIsUpperCasedWhateverItSays)
{
    auto drive = add_vt(VtProject::p4);
    drive->content.firmware_name = "x9";
    EXPECT_EQ(open_user()->project(), "X9");
}

TEST_F(UserSessionOpen, StructuredBuildInformationLeavesTheProjectToTheDeviceInformation)
{
    struct Case {
        VtProject project;
        bool word_swapped;
        const char* expected;
    };
    // Drives stay in the bay from one case to the next, so the default /dev/nvme0 would reopen the
    // first one; node_of() finds the drive just added. The two p3 cases share the serial SER-P3,
    // and the path in the failure message tells them apart.
    for (const Case& c :
         {Case{VtProject::p3, false, "P3"}, Case{VtProject::p3, true, "P3"}, Case{VtProject::k8, true, "K8"},
          Case{VtProject::k8, false, "K8"}, Case{VtProject::n7, true, "N7"}}) {
        auto drive = add_vt(c.project, VtMode::user, std::string("SER-") + c.expected);
        drive->content.firmware_word_swapped = c.word_swapped;
        const std::string path = bay->node_of(*drive);
        const auto session = open_user(path);
        EXPECT_EQ(session->project(), c.expected) << path;
        const Record& idfy = session->idfy();
        EXPECT_EQ(idfy.at("firmware version").as_text(), emulator::vt_default_firmware_version(c.project));
        EXPECT_TRUE(idfy.contains("transfer mode")) << "the device information is merged";
        EXPECT_TRUE(idfy.at("mcu version").is_bytes());
        EXPECT_FALSE(idfy.contains("firmware branch")) << "the structured build keys are not";
    }
}

TEST_F(UserSessionOpen, AnyOtherGenerationInTheFirmwareVersionIsN7)
{
    auto drive = add_vt(VtProject::p3);
    // The drive is built as p3 and stays that drive; what changes is the version its firmware
    // reports, so N7 has to come from the running image.
    const Bytes image = emulator::make_firmware_image({"VTQ90001", "CFG"});
    DiskBase(bay->node_of(*drive)).download_microcode(image);
    drive->reset();
    EXPECT_EQ(open_user()->project(), "N7");
}

TEST_F(UserSessionOpen, TheIdentifyRecordIsReadBeforeTheUnlock)
{
    auto drive = add_vt(VtProject::p3);
    drive->clear_captured();
    // The returned session is a temporary and ends with this statement, so its closing lock is
    // captured as well. That is why the sizes below are lower bounds and just the leading commands
    // are compared.
    open_user();
    const auto captured = drive->captured();
    ASSERT_GE(captured.size(), 3u);
    EXPECT_EQ(captured[0].nvme.opcode, NVME_ADMIN_IDENTIFY);
    const auto vendor = vendor_commands(*drive);
    ASSERT_GE(vendor.size(), 3u);
    EXPECT_TRUE(vendor[0].is(NVME_VU_PLAIN_TEXT_VERFIY, 0));
    EXPECT_TRUE(vendor[1].is(NVME_VU_CIPHER_TEXT_VERIFY, 0));
    // The unlock and the lock share one command code and differ in the lba: 3 here, 0 for the
    // lock. lock_writes() relies on that to leave the unlock out of its count.
    EXPECT_EQ(vendor[1].lba, 3u);
    EXPECT_TRUE(vendor[2].is(NVME_VU_BUILD_INFO, 0));
}

TEST_F(UserSessionOpen, LoaderFirmwareIsRefusedAndTheUnlockGivenBackOnce)
{
    auto drive = add_vt(VtProject::p4, VtMode::loader);
    drive->clear_captured();
    // A try block instead of EXPECT_THROW gives access to the code and the text of the error.
    // FAIL() returns from the test, so a session that opens by mistake skips the lock checks.
    try {
        open_user();
        FAIL() << "a loader opened as a user session";
    } catch (const report_device_error& error) {
        EXPECT_EQ(error.code(), ErrorCode(-1));
        EXPECT_STREQ(error.what(), "Device report error(code: -1)");
    }
    // When a constructor throws, the object's own destructor does not run, so the lock has to come
    // from the failing open. A count of 1 shows that it is neither forgotten nor repeated during
    // unwinding.
    EXPECT_EQ(lock_writes(*drive), 1u);
    EXPECT_FALSE(drive->vendor_lock().unlocked());
}

TEST_F(UserSessionOpen, UnreadableBuildInformationFailsAfterBothFormatsAndRelocksOnce)
{
    for (const VtBuildFormat format : {VtBuildFormat::labelled_without_labels, VtBuildFormat::labelled_not_utf8}) {
        auto drive = add_vt(VtProject::p4, VtMode::user, "BAD-" + std::to_string(static_cast<int>(format)));
        drive->content.build_format = format;
        drive->clear_captured();
        try {
            open_user(bay->node_of(*drive));
            FAIL() << "opened without build information";
        } catch (const report_io_error& error) {
            EXPECT_STREQ(error.what(), "IO report error(code: get build info fail)");
        }
        EXPECT_EQ(commands_of(*drive, NVME_VU_BUILD_INFO).size(), 2u) << "labelled, then structured";
        EXPECT_EQ(lock_writes(*drive), 1u);
    }
}

TEST_F(UserSessionOpen, ALoaderWithoutBuildInformationFailsTheUserSessionToo)
{
    auto drive = add_vt(VtProject::n7, VtMode::loader);
    drive->clear_captured();
    EXPECT_THROW(open_user(), report_driver_error);
    EXPECT_EQ(lock_writes(*drive), 1u);
}

TEST_F(UserSessionOpen, AFailedUnlockSendsNoLock)
{
    // One flipped bit makes the installed key differ from the drive's, since add_vt() builds the
    // drive from its own call to demo_keys().
    Keys wrong = emulator::demo_keys();
    (*wrong.nvme_unlock_data_key)[0] ^= 1;
    install_keys(wrong);
    auto drive = add_vt(VtProject::p3);
    drive->clear_captured();
    EXPECT_THROW(open_user(), report_driver_error);
    EXPECT_EQ(lock_writes(*drive), 0u);
    EXPECT_TRUE(commands_of(*drive, NVME_VU_BUILD_INFO).empty());
}

class Relock : public VtBayTest {};

TEST_F(Relock, AnEndingSessionGivesTheUnlockBackExactlyOnce)
{
    auto drive = add_vt(VtProject::k8);
    {
        const auto session = open_user();
        EXPECT_TRUE(session->need_release());
        EXPECT_TRUE(drive->vendor_lock().unlocked());
        // Cleared while the session is still open, so what follows is sent by its destructor.
        // Otherwise the unlock, which has the same command code, would make locks.size() 2.
        drive->clear_captured();
    }
    EXPECT_EQ(lock_writes(*drive), 1u);
    const auto locks = commands_of(*drive, NVME_VU_CIPHER_TEXT_VERIFY);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].data_out, Bytes(4096, 0)) << "the lock buffer is 4096 zero bytes";
    EXPECT_FALSE(drive->vendor_lock().unlocked());
}

TEST_F(Relock, RebootAndDownloadEndTheHoldOnTheDrive)
{
    auto drive = add_vt(VtProject::k8);
    {
        const auto session = open_user();
        session->reboot();
        EXPECT_FALSE(session->need_release());
        drive->clear_captured();
    }
    EXPECT_EQ(lock_writes(*drive), 0u);

    scan_device(bay->port_of(*drive));
    {
        const auto session = open_user();
        // The download is made to fail so that a flag cleared on success alone would still be set
        // afterwards. The session then ends without a lock write, even though no new image was
        // taken.
        drive->faults().add(
            emulator::Fault(emulator::FaultKind::nvme_status, 0x4002, emulator::opcode_is(NVME_DOWNLOAD_MICROCODE)));
        EXPECT_THROW(session->download_microcode(Bytes(4096, 1)), report_driver_error);
        EXPECT_FALSE(session->need_release()) << "cleared before the download starts";
        drive->clear_captured();
    }
    EXPECT_EQ(lock_writes(*drive), 0u);
}

TEST_F(Relock, ALockThatFailsIsSwallowed)
{
    auto drive = add_vt(VtProject::p3);
    auto session = open_user();
    // Added after the session is open, because the unlock uses the same code and sub-code and
    // would hit this fault first.
    drive->faults().add(emulator::Fault(emulator::FaultKind::nvme_status, 0x4002,
                                        emulator::vendor_feature_is(vendor_feature(NVME_VU_CIPHER_TEXT_VERIFY, 0))));
    // reset() runs the session's destructor. Destructors are noexcept unless declared otherwise,
    // so an error escaping from the lock would normally end the whole test program instead of
    // failing this check.
    EXPECT_NO_THROW(session.reset());
}
