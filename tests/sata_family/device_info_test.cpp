// Versions of the microcontroller, boot loader and builds, and the device configuration.

#include "disk/projects/sata_family/sx_device_info.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxProject;

// Checks how version numbers become text, first with the formatting functions alone and then
// through a user session on an emulated S5 drive. The session combines three reads into one
// record, and a read that fails turns into placeholder texts for its own keys while the other
// reads still count. Tests change the drive's content directly and read again through the open
// session. The last test covers the default used when the configuration reports no planes.
TEST(McuVersionText, LowNibblesOfMajorAndMinor)
{
    // Only the low four bits of each byte are used: 0x21 and 0x34 give 1 and 4, hence "0x14". A
    // major nibble of 0 or 15 gives "N/A", while the minor nibble may take either value.
    const struct {
        std::uint8_t major, minor;
        const char* text;
    } cases[] = {{0x21, 0x34, "0x14"}, {0x20, 0x34, "N/A"},  {0x2F, 0x00, "N/A"},
                 {0x01, 0x02, "0x12"}, {0x0E, 0xFF, "0xef"}, {0x01, 0x00, "0x10"}};
    for (const auto& c : cases) {
        EXPECT_EQ(sx::mcu_version_text(c.major, c.minor), c.text) << int(c.major) << " " << int(c.minor);
    }
}

TEST(BootloaderVersionText, PaddedFieldsAndLimits)
{
    // Minor is padded to two digits and build to four. A major of 16 or a minor of 100 is out of
    // range, but a longer build number is accepted and simply widens the text.
    const struct {
        std::uint32_t major, minor, build;
        const char* text;
    } cases[] = {{1, 2, 34, "1.02.0034"},
                 {1, 100, 34, "N/A"},
                 {16, 0, 0, "N/A"},
                 {15, 99, 9999, "15.99.9999"},
                 {0, 0, 123456, "0.00.123456"}};
    for (const auto& c : cases) {
        EXPECT_EQ(sx::bootloader_version_text(sx::BOOTLOADER_VERSION{c.major, c.minor, c.build, {}}), c.text);
    }
}

TEST(VersionTypeText, DebugReleaseOrUnknown)
{
    EXPECT_EQ(sx::version_type_text(1), "debug");
    EXPECT_EQ(sx::version_type_text(2), "release");
    EXPECT_EQ(sx::version_type_text(0), "unknown");
    EXPECT_EQ(sx::version_type_text(3), "unknown");
}

class DeviceInfo : public SataFamilyTest {
protected:
    // The base set-up runs before its helpers are used, and the capture is cleared last so that
    // each test sees only its own commands.
    void SetUp() override
    {
        SataFamilyTest::SetUp();
        drive = add_drive(SxProject::s5);
        session = open_user();
        drive->clear_captured();
    }
    // Kept beside the session so tests can alter content and add faults after opening. Members are
    // destroyed in reverse order, so the session goes before this reference to the drive.
    std::shared_ptr<emulator::SxDrive> drive;
    std::unique_ptr<SxUser> session;
};

TEST_F(DeviceInfo, ThreeReadsInKeyOrder)
{
    // The first number is the firmware's type and the second the loader's: 1 reads as debug, and 7
    // is not a known type.
    drive->content.version_type = sx::VERSION_TYPE{1, 7, {}};
    const Record info = session->read_device_info();
    // Record equality includes entry order, so this also fixes the order of the keys.
    EXPECT_EQ(info, (Record{{"mcu version", "0x14"},
                            {"bootloader", "1.02.0034"},
                            {"fw version type", "debug"},
                            {"loader version type", "unknown"}}));
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_INTERNEL_VERSION, 5, 0, 512},
                                                              {ATA_VU_INTERNEL_VERSION, 6, 0, 512},
                                                              {ATA_VU_INTERNEL_VERSION, 7, 0, 512}}));
}

TEST_F(DeviceInfo, EachFailingReadOnlyBlanksItsOwnValues)
{
    // Sub-command 7 delivers both build types, so its failure blanks two keys, with "unknown"
    // where the other reads leave "N/A".
    const struct {
        int sub;
        Record expected;
    } cases[] = {
        {5, Record{{"mcu version", "N/A"},
                   {"bootloader", "1.02.0034"},
                   {"fw version type", "release"},
                   {"loader version type", "release"}}},
        {6, Record{{"mcu version", "0x14"},
                   {"bootloader", "N/A"},
                   {"fw version type", "release"},
                   {"loader version type", "release"}}},
        {7, Record{{"mcu version", "0x14"},
                   {"bootloader", "1.02.0034"},
                   {"fw version type", "unknown"},
                   {"loader version type", "unknown"}}},
    };
    for (const auto& c : cases) {
        // The fault must hit one read only: the case for sub-command 6 already expects the
        // microcontroller version back after the failure injected for 5.
        drive->faults().add(
            emulator::Fault(emulator::FaultKind::ata_error, 4,
                            emulator::vendor_feature_is(vendor_feature(ATA_VU_INTERNEL_VERSION, c.sub))));
        EXPECT_EQ(session->read_device_info(), c.expected) << "sub-command " << c.sub;
    }
}

TEST_F(DeviceInfo, ConfigurationWithoutPlanesReportsTwo)
{
    EXPECT_EQ(session->read_device_configuration_info().plane_number, 4u);
    // A plane count of zero is replaced with 2 on the way out, while the die count and
    // configuration name come through unchanged.
    drive->content.configuration.plane_number = 0;
    const sx::ATA_USER_DEVICE_INFO info = session->read_device_configuration_info();
    EXPECT_EQ(info.plane_number, 2u);
    EXPECT_EQ(info.die_number, 32u);
    EXPECT_EQ(std::string(info.config_id, 5), "S5B1T");
    EXPECT_EQ(operations(*drive).back(), (VendorCommand{ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 1024}));
}
