/*
 * Checks sessions opened on drives that run their loader instead of user firmware. A drive is
 * accepted by its model name, its project is then taken from readable firmware information or else
 * from that name, and the session can read logs, format the drive and burn user firmware. The burn
 * tests follow the drive across the restart: the loader session ends, the port is rescanned and a
 * user session opens on the new firmware. Other tests count captured commands to pin down what a
 * loader session must not send.
 */
#include "disk/projects/panic_log.h"
#include "disk/standard/text_decoding.h"
#include "emulator/firmware_image.h"
#include "emulator/nvme_family/vt_panic_image.h"
#include "vt_fixture.h"

using namespace ondrel;
using emulator::VtBuildFormat;
using emulator::VtMode;
using emulator::VtProject;

class LoaderSession : public VtBayTest {
protected:
    // Puts a loader drive in the bay; an empty model leaves the emulator's default name in place.
    // The serial number counts up from LD-0 so that several drives can share one bay within a
    // test.
    std::shared_ptr<emulator::VtDrive> loader(VtProject project, const std::string& model = "")
    {
        auto drive = add_vt(project, VtMode::loader, "LD-" + std::to_string(serials_++));
        if (!model.empty()) {
            drive->content.loader_model_name = model;
        }
        return drive;
    }

private:
    int serials_ = 0;
};

// Readable firmware information decides first, which is why a P4 drive named N7_BootLoader is
// still P4. Otherwise the project is two characters of the model name in upper case, taken after
// the VTNVME_ prefix if there is one: "p3_loader" gives P3 and "x loader" gives "X " with its
// blank.
TEST_F(LoaderSession, TheProjectComesFromTheFirmwareInformationOrTheModelName)
{
    struct Case {
        VtProject project;
        const char* model;
        const char* expected;
    };
    const Case cases[] = {
        {VtProject::n7, "N7_BootLoader", "N7"},
        {VtProject::p4, "N7_BootLoader", "P4"},  // a readable build information means P4
        {VtProject::p3, "VTNVME_P3LOADER", "P3"},
        {VtProject::p3, "P3_Loader", "P3"},
        {VtProject::p3, "p3_loader", "P3"},
        {VtProject::k8, "K8_BootLoader", "K8"},
        {VtProject::k8, "x loader", "X "},
    };
    for (const Case& c : cases) {
        auto drive = loader(c.project, c.model);
        // Every drive carries this same firmware name, yet the P3, P4 and N7 rows must not come
        // out as K8: the name has no say in the project.
        drive->content.firmware_name = "k8";
        // Earlier drives stay in the bay during the loop, so the session is opened by node.
        const auto session = open_loader(bay->node_of(*drive));
        EXPECT_EQ(session->project(), c.expected) << c.model;
        EXPECT_EQ(session->idfy().at("project").as_text(), c.expected);
        EXPECT_TRUE(session->is_loader());
    }
}

TEST_F(LoaderSession, OnlyLoaderModelNamesAreAccepted)
{
    for (const char* model : {"VTNVME_P3BOOT", "VELTRANE NVMe SSD P3 1TB", " "}) {
        auto drive = loader(VtProject::p3, model);
        // Cleared before opening, unlike in most tests, because the claim is about opening itself:
        // the name is refused before any vendor command is sent.
        drive->clear_captured();
        try {
            open_loader(bay->node_of(*drive));
            FAIL() << model;
        } catch (const report_tool_error& error) {
            EXPECT_STREQ(error.what(), "Tool report error(not loader disk)");
        }
        EXPECT_TRUE(vendor_commands(*drive).empty());
    }
}

TEST_F(LoaderSession, AP4LoaderMergesItsFirmwareInformationAfterTheProject)
{
    loader(VtProject::p4);
    const auto session = open_loader();
    const Record& idfy = session->idfy();
    // Collects the keys in record order, so the comparison checks position as well as presence:
    // seven identity fields, then the project, then ten fields of firmware information.
    const std::vector<std::string> keys = [&] {
        std::vector<std::string> all;
        for (const auto& entry : idfy) {
            all.push_back(entry.key.as_text());
        }
        return all;
    }();
    const std::vector<std::string> expected = {
        "serial number", "product version", "model name",    "support vpd",   "CAPACITY",         "eui64",
        "nguid",         "project",         "firmware name", "firmware type", "firmware version", "compiling date",
        "branch name",   "branch hash",     "branch commit", "config",        "user version",     "user configuration"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(idfy.at("firmware type").as_text(), "loader");
    EXPECT_EQ(idfy.at("firmware version").as_text(), "P4L01020");
    EXPECT_EQ(idfy.at("config").as_text(), "P4LDR001");
    EXPECT_EQ(idfy.at("user version").as_text(), "") << "its user firmware is gone";
    EXPECT_EQ(session->serial_number(), "LD-0");
}

// The drive is a P4, but its information cannot be decoded, so the project falls to the model name
// and becomes Q1. Opening swallows the decoding error after a single attempt, whereas a direct
// read_firmware_info passes it to the caller.
TEST_F(LoaderSession, UnreadableFirmwareInformationIsNoErrorAndHasNoFallback)
{
    auto drive = loader(VtProject::p4, "Q1_loader");
    drive->content.build_format = VtBuildFormat::labelled_not_utf8;
    const auto session = open_loader();
    EXPECT_EQ(session->project(), "Q1");
    EXPECT_FALSE(session->idfy().contains("firmware type"));
    EXPECT_EQ(commands_of(*drive, NVME_VU_BUILD_INFO).size(), 1u);
    EXPECT_THROW(session->read_firmware_info(), text_decode_error);
}

TEST_F(LoaderSession, NoUnlockAndNoLock)
{
    auto drive = loader(VtProject::n7);
    {
        const auto session = open_loader();
        session->check_vendor_pin();
    }
    EXPECT_TRUE(commands_of(*drive, NVME_VU_PLAIN_TEXT_VERFIY).empty());
    EXPECT_TRUE(commands_of(*drive, NVME_VU_CIPHER_TEXT_VERIFY).empty());
}

TEST_F(LoaderSession, VendorPinIsWordOneOfA512ByteAnswer)
{
    auto drive = loader(VtProject::k8);
    const auto session = open_loader();
    EXPECT_EQ(session->check_vendor_pin(), 0u);
    // The value needs more than 16 bits; a reader that kept just the low half would return 1.
    drive->content.vendor_pin = 0x10001;
    drive->clear_captured();
    EXPECT_EQ(session->check_vendor_pin(), 0x10001u);
    const auto reads = vendor_commands(*drive);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0].is(NVME_VU_GET_DEVICE_INFO, 11));
    EXPECT_EQ(reads[0].length, 512u);
}

// Three outcomes are kept apart: a log with text gives the text, a log without text gives the
// fixed sentence, and no log at all gives nullopt. The first case asks for an image of 5000, and
// the data read is rounded up to 8192, two blocks of 4096.
TEST_F(LoaderSession, PanicLogsWithoutTextGiveTheFixedText)
{
    auto drive = loader(VtProject::p3);
    const auto session = open_loader();
    drive->content.panic_log = emulator::vt_panic_log_image(std::nullopt, 5000);
    drive->clear_captured();
    EXPECT_EQ(session->read_panic_log(),
              "although the panic took place, but the log did not exist, the firmware maybe the debug version");
    const auto reads = commands_of(*drive, NVME_VU_PANIC_INFO);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 512u) << "the loader's size query";
    EXPECT_EQ(reads[1].length, 8192u);
    drive->content.panic_log = emulator::vt_panic_log_image("boom");
    EXPECT_EQ(session->read_panic_log(), "boom");
    drive->content.panic_log.clear();
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
}

TEST_F(LoaderSession, FormatKeepsOrNot)
{
    auto drive = loader(VtProject::p4);
    const auto session = open_loader();
    drive->clear_captured();
    // Passing true selects sub 1, while the default argument selects sub 0.
    session->low_level_format(true);
    session->low_level_format();
    const auto formats = commands_of(*drive, NVME_VU_LOW_LEVEL_FORMAT);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].sub, 1);
    EXPECT_EQ(formats[0].opcode, 0xF0);
    EXPECT_EQ(formats[1].sub, 0);
    EXPECT_TRUE(commands_of(*drive, NVME_VU_REBOOT).empty()) << "no reboot follows";
}

TEST_F(LoaderSession, BurnedUserFirmwareRunsAfterTheReboot)
{
    auto drive = loader(VtProject::p3);
    {
        const auto session = open_loader();
        session->burn_firmware(emulator::make_firmware_image({"VTP30200", "P3B2T02"}), "user", "3.2.0");
        session->reboot();
    }
    scan_device(bay->port_of(*drive));
    EXPECT_EQ(drive->mode(), VtMode::user);
    EXPECT_THROW(open_loader(), report_tool_error);
    const auto user = open_user();
    EXPECT_EQ(user->project(), "P3");
    EXPECT_EQ(user->idfy().at("firmware version").as_text(), "VTP30200");
    EXPECT_EQ(user->idfy().at("product version").as_text(), "3.2.0");
}

TEST_F(LoaderSession, AP4LoaderComesBackInItsUserFirmwareAtTheRescanAfterABurn)
{
    auto drive = loader(VtProject::p4);
    // The session is a temporary and is gone at the end of this statement. No reboot is sent here,
    // unlike in the P3 test; on P4 the rescan alone brings up the new firmware.
    open_loader()->burn_firmware(emulator::make_firmware_image({"P4A20000", "P4B2T02"}), "user", "4.3.0");
    scan_device(bay->port_of(*drive));
    const auto user = open_user();
    EXPECT_EQ(user->project(), "P4");
    EXPECT_EQ(user->idfy().at("firmware version").as_text(), "P4A20000");
    EXPECT_EQ(user->idfy().at("config").as_text(), "P4B2T02");
    EXPECT_EQ(user->idfy().at("product version").as_text(), "4.3.0");
}

// The loader's reader is stricter than the user session's, which drops such bytes. Asking for 6
// bytes of a 4-byte log returns all 6, with the NUL inside the text and two NULs of padding, and
// an undecodable byte throws.
TEST_F(LoaderSession, StrictJfsPiecesKeepNulsAndRefuseBadBytes)
{
    auto drive = loader(VtProject::p4);
    const auto session = open_loader();
    drive->content.jfs_logs[2] = std::string("ab\0c", 4);
    EXPECT_EQ(session->read_jfs_log_size(2), 4u);
    EXPECT_EQ(session->read_jfs_log(2, 0, 6), std::string("ab\0c\0\0", 6));
    drive->content.jfs_logs[2] = "ab\xFF";
    EXPECT_THROW(session->read_jfs_log(2, 0, 4), text_decode_error);

    auto other = loader(VtProject::n7);
    const auto n7 = open_loader(bay->node_of(*other));
    EXPECT_THROW(n7->read_jfs_log_size(0), not_supported_error);
    EXPECT_THROW(n7->read_jfs_log(0, 0, 16), not_supported_error);
}
