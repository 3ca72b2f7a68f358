// The relock duty: a user session gives the unlock back when it ends, unless a reboot ended its
// hold on the drive first.

#include "emulator/firmware_image.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxProject;

namespace {
// Lock writes: code 47 at lba 0 with a zero buffer.
int lock_writes(const emulator::VirtualDrive& drive)
{
    int count = 0;
    for (const auto& command : vendor_commands(drive)) {
        // The LBA is part of the test because the code alone would also count commands that use it
        // for something other than locking.
        count += command.code == ATA_VU_CIPHER_TEXT_VERIFY && command.lba == 0 ? 1 : 0;
    }
    return count;
}
}  // namespace

// Holds the drive in the fixture so that tests can close a session in an inner scope and then
// inspect what its ending sent.
class Relock : public SataFamilyTest {
protected:
    void SetUp() override
    {
        SataFamilyTest::SetUp();
        drive = add_drive(SxProject::s5);
    }
    std::shared_ptr<emulator::SxDrive> drive;
};

// The lock write comes from the end of the session and not from the reader: the count is 0 inside
// the scope and 1 after it.
TEST_F(Relock, AnOrdinarySessionRelocksOnceAtItsEnd)
{
    {
        const auto session = open_user();
        session->read_internal_smart();
        EXPECT_TRUE(drive->vendor_lock().unlocked());
        EXPECT_EQ(lock_writes(*drive), 0);
    }
    EXPECT_EQ(lock_writes(*drive), 1);
    EXPECT_FALSE(drive->vendor_lock().unlocked());
}

// A download does not release the session's hold, so the lock write still follows. The 5000 bytes
// arrive as 5120, filled up to ten whole sectors.
TEST_F(Relock, DownloadMicrocodeKeepsTheDuty)
{
    {
        const auto session = open_user();
        session->download_microcode(Bytes(5000, 0x5A));  // no image the drive starts at once
        EXPECT_TRUE(session->need_release());
    }
    EXPECT_EQ(lock_writes(*drive), 1);
    EXPECT_EQ(drive->microcode().size(), 5120u);
}

TEST_F(Relock, RebootClearsTheDutyAndTheDriveComesBack)
{
    {
        const auto session = open_user();
        session->reboot();
        EXPECT_FALSE(session->need_release());
    }
    EXPECT_EQ(lock_writes(*drive), 0) << "nothing is sent to a restarting drive";
    EXPECT_EQ(drive->history.actions, std::vector<std::string>{"reboot"});
    EXPECT_EQ(bay->node_of(*drive), "");
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(open_user()->project(), "S5") << "back under a device node, locked again";
}

// The duty is dropped even if the reboot command fails, because the caller can't tell whether the
// drive is already going down. The session then ends without a lock write.
TEST_F(Relock, AFailedRebootCommandStillDropsTheDuty)
{
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4,
                                        emulator::vendor_feature_is(vendor_feature(ATA_VU_REBOOT, 0))));
    {
        const auto session = open_user();
        EXPECT_THROW(session->reboot(), report_device_error);
    }
    EXPECT_EQ(lock_writes(*drive), 0);
}

TEST_F(Relock, AFailedLockWriteIsSwallowed)
{
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4,
                                        emulator::vendor_feature_is(vendor_feature(ATA_VU_CIPHER_TEXT_VERIFY, 0)), 1));
    // Resetting the pointer ends the session at once. The relock runs during destruction, where an
    // escaping exception would terminate the program, so the error has to be absorbed there. The
    // attempt is still counted below.
    EXPECT_NO_THROW(open_user().reset());
    EXPECT_EQ(lock_writes(*drive), 1);
}

// No reboot is requested here: the drive restarts by itself after a complete image, and a new
// session opened once the clock has moved on reports the new firmware version.
TEST_F(Relock, AWholeDownloadedImageRunsOnceTheDriveHasRestartedOnItsOwn)
{
    {
        const auto session = open_user();
        session->download_microcode(emulator::make_firmware_image({"VSS5A103", "S5B1T"}, 5000));
    }
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(open_user()->idfy().at("firmware version").as_text(), "VSS5A103");
}
