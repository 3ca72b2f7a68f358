/*
 * Runs the vendor unlock handshake against emulated NVMe and SATA drives that hold the demo keys.
 * Unlocking reads a challenge from the drive and writes back an answer that depends on the
 * installed keys; locking writes a block of zeros. Vendor reads serve as the probe for the lock,
 * and the captured commands show what went over the wire. The installed keys outlive a single
 * test's objects, so SetUp installs them and TearDown clears them again.
 */
#include "disk/disk_cmd.h"
#include "disk/projects/unlock_handshake.h"
#include "demo/demo_keys.h"
#include "emulator/nvme_family/maker_nvme_drive.h"
#include "emulator/sata_family/maker_sata_drive.h"
#include "support/bay_fixture.h"
#include "utils/installed_keys.h"

using namespace ondrel;

class UnlockHandshake : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        install_keys(emulator::demo_keys());
        nvme = std::make_shared<emulator::MakerNvmeDrive>("NV1", "Model", "1.0", emulator::demo_keys());
        // This handler and the SATA one below report success, so a refused vendor read points to
        // the lock and not to an unknown command.
        nvme->on_vendor(NVME_VU_GET_DEVICE_INFO, -1, [](const emulator::NvmeVendorCall&) { return std::uint16_t{0}; });
        bay->add_bridge("0000:00:1c.4");
        bay->add_nvme(nvme, "0000:03:00.0", "0000:00:1c.4");
        sata = std::make_shared<emulator::MakerSataDrive>("SA1", "Model", "1.0", emulator::demo_keys());
        sata->on_vendor(ATA_VU_BUILD_INFO, -1, [](const emulator::SataVendorCall&) { return emulator::AtaReply{}; });
        bay->add_sata(sata, "sda");
        // The wire tests compare payloads through data_out, not just command fields.
        nvme->set_capture_data(true);
        sata->set_capture_data(true);
    }
    void TearDown() override
    {
        install_keys(Keys{});
        BayTest::TearDown();
    }
    void nvme_vendor_read(DiskBase& base)
    {
        Bytes page(4096);
        base.read_vendor(NVME_VU_GET_DEVICE_INFO, 3, 0, page);
    }
    void sata_vendor_read(DiskBase& base)
    {
        Bytes page(512);
        base.read_vendor(ATA_VU_BUILD_INFO, 0, 0, page);
    }
    std::shared_ptr<emulator::MakerNvmeDrive> nvme;
    std::shared_ptr<emulator::MakerSataDrive> sata;
};

TEST_F(UnlockHandshake, NvmeChallengeAnswerAndLockOnTheWire)
{
    DiskBase base("/dev/nvme0");
    EXPECT_THROW(nvme_vendor_read(base), report_driver_error) << "locked until the handshake";
    // Starts the capture afresh after the refused read, so sent[0] below is the challenge.
    nvme->clear_captured();

    nvme_unlock_vendor(base);
    EXPECT_TRUE(nvme->vendor_lock().unlocked());
    EXPECT_NO_THROW(nvme_vendor_read(base));
    nvme_lock_vendor(base);
    EXPECT_FALSE(nvme->vendor_lock().unlocked());

    const auto sent = nvme->captured();
    // Challenge read, answer write, probe read and lock write; the ASSERT stops the test before an
    // index runs past the end.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].nvme.opcode, 0xF2);
    EXPECT_EQ(sent[0].nvme.cdw12, 0x0B000000u);
    EXPECT_EQ(sent[0].nvme.data_len, 4096u);
    EXPECT_EQ(sent[1].nvme.opcode, 0xF1);
    EXPECT_EQ(sent[1].nvme.cdw12, 0x0C000000u);
    EXPECT_EQ(sent[1].nvme.cdw13, 3u);
    ASSERT_EQ(sent[1].data_out.size(), 65536u);
    EXPECT_TRUE(
        std::all_of(sent[1].data_out.begin() + 4096, sent[1].data_out.end(), [](std::uint8_t b) { return b == 0; }));
    // Keeps the check above from passing on a buffer of nothing but zeros: the answer must lie in
    // the first 4096 bytes while the other 61440 stay zero.
    EXPECT_FALSE(
        std::all_of(sent[1].data_out.begin(), sent[1].data_out.begin() + 4096, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(sent[3].nvme.cdw12, 0x0C000000u);
    EXPECT_EQ(sent[3].nvme.cdw13, 0u);
    EXPECT_EQ(sent[3].data_out, Bytes(4096, 0)) << "the lock buffer is 4096 bytes, not 65536";
}

TEST_F(UnlockHandshake, SataChallengeAnswerAndLockOnTheWire)
{
    DiskBase base("/dev/sg0");
    EXPECT_THROW(sata_vendor_read(base), report_device_error);
    sata->clear_captured();

    sata_unlock_vendor(base);
    EXPECT_NO_THROW(sata_vendor_read(base));
    sata_lock_vendor(base);
    EXPECT_THROW(sata_vendor_read(base), report_device_error);

    const auto sent = sata->captured();
    // At least four, since the refused read after the lock comes after the four commands checked
    // here.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].cdb[3], ATA_VU_PLAIN_TEXT_VERFIY);
    EXPECT_EQ(sent[0].dxfer_len, 512u);
    EXPECT_EQ(sent[1].cdb[3], ATA_VU_CIPHER_TEXT_VERIFY);
    EXPECT_EQ(sent[1].cdb[8], 3) << "answer at lba 3";
    EXPECT_EQ(sent[1].data_out.size(), 512u);
    EXPECT_EQ(sent[3].cdb[8], 0) << "lock at lba 0";
    EXPECT_EQ(sent[3].data_out, Bytes(512, 0));
}

TEST_F(UnlockHandshake, AWrongSecretIsRefusedOnTheAnswerWrite)
{
    // Edits a copy, so the drives keep the right keys from SetUp while the host's differ by a
    // single bit each.
    Keys wrong = emulator::demo_keys();
    (*wrong.nvme_unlock_tweak)[0] ^= 1;
    (*wrong.sata_unlock_key)[31] ^= 1;
    install_keys(wrong);
    DiskBase nvme_base("/dev/nvme0");
    DiskBase sata_base("/dev/sg0");
    EXPECT_THROW(nvme_unlock_vendor(nvme_base), report_driver_error);
    EXPECT_THROW(sata_unlock_vendor(sata_base), report_device_error);
    EXPECT_FALSE(nvme->vendor_lock().unlocked());
    EXPECT_FALSE(sata->vendor_lock().unlocked());
}

TEST_F(UnlockHandshake, MissingSecretsSendNothing)
{
    install_keys(Keys{});
    DiskBase nvme_base("/dev/nvme0");
    DiskBase sata_base("/dev/sg0");
    // Cleared after both DiskBase objects exist, so that the capture covers just the unlock calls:
    // a missing key must be noticed before the challenge is sent.
    nvme->clear_captured();
    sata->clear_captured();
    EXPECT_THROW(nvme_unlock_vendor(nvme_base), missing_key_error);
    EXPECT_THROW(sata_unlock_vendor(sata_base), missing_key_error);
    EXPECT_TRUE(nvme->captured().empty());
    EXPECT_TRUE(sata->captured().empty());
}

TEST_F(UnlockHandshake, AResetRelocksTheDrive)
{
    DiskBase base("/dev/nvme0");
    nvme_unlock_vendor(base);
    // A reset ends the unlocked state even for a DiskBase that stays open, so the handshake has to
    // run again.
    nvme->reset();
    EXPECT_THROW(nvme_vendor_read(base), report_driver_error);
}

TEST_F(UnlockHandshake, ForeignDrivesRefuseTheChallenge)
{
    // The drive from SetUp already holds nvme0, so this one is opened as nvme1.
    add_nvme("FOREIGN", "0000:04:00.0", "0000:00:1c.5");
    DiskBase base("/dev/nvme1");
    EXPECT_THROW(nvme_unlock_vendor(base), report_driver_error);
}
