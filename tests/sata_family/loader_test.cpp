// The loader session: the model-name gate, the loader's commands, and a loader drive that
// refuses the unlock.

#include "sata_support.h"

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

// The match is case-sensitive and anchored at the start: text after the prefix is allowed, text
// before it or inside it is not, and an empty name is no loader.
TEST(LoaderModelName, PrefixesOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"VELTRANE Loader", true},       {"VELTRANE Loader S5 v2", true}, {"VTSATA_S6LOADER", true},
        {"VTSATA_S6LOADER-B", true},     {"VELTRANE loader", false},      {"X VELTRANE Loader", false},
        {"VELTRANE SATA Loader", false}, {"vtsata_s6loader", false},      {"", false},
    };
    for (const auto& [name, loader] : cases) {
        EXPECT_EQ(sx::is_loader_model(name), loader) << name;
    }
}

class LoaderSession : public SataFamilyTest {};

TEST_F(LoaderSession, OpensWithoutUnlockAndNamesNoGeneration)
{
    int index = 0;
    // Each generation gets its own drive and the next /dev/sg number. The session reports the same
    // combined project name for all three, so callers can't learn the generation from it.
    for (const SxProject project : {SxProject::s4, SxProject::s5, SxProject::s6}) {
        const auto drive = add_drive(project, SxMode::loader);
        // Drops whatever was captured before the session opens, so the emptiness check below
        // speaks for the opening alone.
        drive->clear_captured();
        const auto session = open_loader("/dev/sg" + std::to_string(index++));
        EXPECT_TRUE(session->is_loader());
        EXPECT_EQ(session->project(), "S4/S5/S6");
        EXPECT_EQ(session->idfy().at("project").as_text(), "S4/S5/S6");
        EXPECT_EQ(session->serial_number(), drive->serial());
        EXPECT_EQ(session->idfy().at("model name").as_text(), drive->model());
        EXPECT_TRUE(vendor_commands(*drive).empty()) << "identify only";
    }
}

TEST_F(LoaderSession, AUserDriveIsNotABootDisk)
{
    const auto drive = add_drive(SxProject::s6);
    try {
        open_loader();
        ADD_FAILURE() << "user drive opened as a loader";
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(not boot disk)");
    }
}

// The exception type is the point: a failed IDENTIFY surfaces as a device error and is not turned
// into the tool error "not boot disk", which is kept for a drive that answered with another model
// name.
TEST_F(LoaderSession, AnIdentifyFailurePassesThrough)
{
    const auto drive = add_drive(SxProject::s4, SxMode::loader);
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4, emulator::opcode_is(ATA_IDENTIFY_DEVICE)));
    EXPECT_THROW(open_loader(), report_device_error);
}

// A user session on a loader stops at its first vendor command. The drive is not harmed by the
// attempt, since a loader session opens on it right afterwards.
TEST_F(LoaderSession, ALoaderRefusingTheUnlockOpensOnlyAsLoader)
{
    const auto drive = add_drive(SxProject::s6, SxMode::loader);
    drive->clear_captured();
    EXPECT_THROW(open_user(), report_device_error);
    EXPECT_EQ(vendor_commands(*drive), (std::vector<VendorCommand>{{ATA_VU_PLAIN_TEXT_VERFIY, 0, 0, 512}}))
        << "nothing after the refused challenge, no lock write";
    const auto session = open_loader();
    EXPECT_EQ(session->project(), "S4/S5/S6");
    EXPECT_EQ(session->idfy().at("model name").as_text(), "VTSATA_S6LOADER");
}

TEST_F(LoaderSession, VendorPinIsTheSecondWord)
{
    const auto drive = add_drive(SxProject::s5, SxMode::loader);
    const auto session = open_loader();
    EXPECT_EQ(session->check_vendor_pin(), 0u);
    // Changed while the session is open, so the second call must ask the drive again. The four
    // different bytes would expose a wrong order, which would read 0x04030201.
    drive->content.vendor_pin = 0x01020304;
    drive->clear_captured();
    EXPECT_EQ(session->check_vendor_pin(), 0x01020304u);
    EXPECT_EQ(vendor_commands(*drive), (std::vector<VendorCommand>{{ATA_VU_INTERNEL_VERSION, 11, 0, 512}}));
}

// The captured list is compared after the session has ended, so a lock write sent on closing would
// appear as a second entry.
TEST_F(LoaderSession, RebootLeavesTheBusAndSendsNoLock)
{
    const auto drive = add_drive(SxProject::s4, SxMode::loader);
    {
        const auto session = open_loader();
        drive->clear_captured();
        session->reboot();
    }
    EXPECT_EQ(vendor_commands(*drive), (std::vector<VendorCommand>{{ATA_VU_REBOOT, 0, 0, 0}}));
    EXPECT_EQ(bay->node_of(*drive), "");
    // Has to be set before the clock moves, because advancing it is what brings the drive back.
    // Until then the drive has no device node.
    drive->mode_after_restart = SxMode::user;
    clock->advance(std::chrono::seconds(5));
    // The same drive is now refused as a loader and accepted as a user drive, so the gate follows
    // the firmware that is running at the time.
    EXPECT_THROW(open_loader(), report_tool_error) << "it came back with its user firmware";
    EXPECT_EQ(open_user()->project(), "S4");
}
