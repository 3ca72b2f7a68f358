// Opening a user session: unlock first, identity, internal firmware version and generation.

#include "disk/projects/sata_family/sx_project.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

struct ProjectCase {
    const char* version;
    const char* project;
};

class ProjectOfVersion : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(ProjectOfVersion, ThirdLastCharacterAndPositionsTwoAndThree)
{
    EXPECT_EQ(sx::project_of(GetParam().version), GetParam().project) << GetParam().version;
}

// The third-last character decides first: VSS5AG12 has S5 at positions 2 and 3, yet its G makes it
// S6. G and H count in either case, and so does the S of S5. A version that fits no rule, such as
// abc, is S4. Positions count characters, not bytes: in the last case S5 stands at bytes 4 and 5
// but at characters 2 and 3, because each accented letter takes two bytes.
INSTANTIATE_TEST_SUITE_P(Versions, ProjectOfVersion,
                         ::testing::Values(ProjectCase{"VS6R1G01", "S6"}, ProjectCase{"VS6R1g01", "S6"},
                                           ProjectCase{"AAH00", "S6"}, ProjectCase{"h00", "S6"},
                                           ProjectCase{"VS4R1301", "S5"}, ProjectCase{"XX200", "S5"},
                                           ProjectCase{"VSs5A102", "S5"}, ProjectCase{"VSS5AG12", "S6"},
                                           ProjectCase{"abc", "S4"}, ProjectCase{"VS4R1A05", "S4"},
                                           ProjectCase{"VS5", "S4"}, ProjectCase{"xxS", "S4"},
                                           ProjectCase{"\xC3\xA9\xC3\xA9G12", "S6"},
                                           ProjectCase{"\xC3\xA9\xC3\xA9S5\xC3\xA9\xC3\xA9", "S5"}));

TEST(ProjectOfShortVersion, FailsBelowThreeCharacters)
{
    // Without a third-last character there is nothing to judge by, so the call fails instead of
    // falling back to S4.
    EXPECT_THROW(sx::project_of("G1"), report_tool_error);
    EXPECT_THROW(sx::project_of(""), report_tool_error);
    EXPECT_THROW(sx::project_of("\xC3\xA9\xC3\xA9"), report_tool_error) << "two characters, four bytes";
}

class SessionOpen : public SataFamilyTest {};

TEST_F(SessionOpen, EveryGenerationOpensWithItsProjectAndIdentity)
{
    const struct {
        SxProject project;
        const char* name;
    } cases[] = {{SxProject::s4, "S4"}, {SxProject::s5, "S5"}, {SxProject::s6, "S6"}};
    int index = 0;
    for (const auto& c : cases) {
        const auto drive = add_drive(c.project);
        // Drives from earlier rounds stay in the bay, so round n has to open /dev/sgN with N equal
        // to n, the drive just added.
        const auto session = open_user("/dev/sg" + std::to_string(index++));
        EXPECT_EQ(session->project(), c.name);
        EXPECT_FALSE(session->is_loader());
        EXPECT_EQ(session->serial_number(), drive->serial());
        // Two versions are kept apart: the internal one, read with a vendor command and placed
        // last in the record, and the product version.
        EXPECT_EQ(session->idfy().at("firmware version").as_text(), drive->content.internal_version);
        EXPECT_EQ(session->idfy().at("product version").as_text(), "P1.0.0");
        EXPECT_EQ(session->idfy().entry(session->idfy().size() - 1).key.as_text(), "firmware version");
    }
}

TEST_F(SessionOpen, UnlocksBeforeAnyOtherCommand)
{
    const auto drive = add_drive(SxProject::s5);
    // Makes sent[0] the first command of the session itself.
    drive->clear_captured();
    const auto session = open_user();
    const auto sent = drive->captured();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].cdb[3], ATA_VU_PLAIN_TEXT_VERFIY);
    EXPECT_EQ(sent[1].cdb[3], ATA_VU_CIPHER_TEXT_VERIFY);
    // Identify travels in a 12-byte block with its opcode at byte 9, while the two vendor commands
    // before it carry their code at byte 3.
    EXPECT_EQ(sent[2].cdb[9], ATA_IDENTIFY_DEVICE) << "identify after the unlock";
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_INTERNEL_VERSION, 3, 0, 512}}));
    EXPECT_TRUE(session->need_release());
}

TEST_F(SessionOpen, AFailedUnlockSendsNothingElse)
{
    const auto drive = add_drive(SxProject::s4);
    // The drive was built with the demo keys, so one flipped bit in the installed copy is enough
    // for the answer to its challenge to be wrong.
    Keys wrong = emulator::demo_keys();
    (*wrong.sata_unlock_key)[0] ^= 1;
    install_keys(wrong);
    drive->clear_captured();
    EXPECT_THROW(open_user(), report_device_error);
    EXPECT_EQ(drive->captured().size(), 2u) << "challenge and answer only, no lock write";
}

TEST_F(SessionOpen, AShortFirmwareVersionFailsAndGivesTheUnlockBack)
{
    const auto drive = add_drive(SxProject::s6);
    // Two characters are too few for project_of, so the session fails after the unlock has already
    // succeeded and has to lock the drive again on its way out.
    drive->content.internal_version = "G1";
    EXPECT_THROW(open_user(), report_tool_error);
    EXPECT_FALSE(drive->vendor_lock().unlocked());
}

TEST_F(SessionOpen, AFailingVersionReadFailsTheSession)
{
    const auto drive = add_drive(SxProject::s5);
    // The fault is matched by the feature of the version read, so the unlock before it still works
    // and the failure meets an unlocked drive.
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4,
                                        emulator::vendor_feature_is(vendor_feature(ATA_VU_INTERNEL_VERSION, 3))));
    EXPECT_THROW(open_user(), report_device_error);
    EXPECT_FALSE(drive->vendor_lock().unlocked());
}
