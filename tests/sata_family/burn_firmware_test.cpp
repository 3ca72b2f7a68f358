// The vendor firmware burn: pieces, last-piece flag, kinds, and the encrypter refusal.

#include "disk/projects/sata_family/sx_burn.h"
#include "emulator/firmware_image.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

namespace {
// Covers burning firmware images in pieces of at most 65536 bytes, each addressed in 512-byte
// sectors, with a flag in the address of the last one. A sub-command chosen from the image kind
// goes with every piece, and the final piece is padded with zeros to a whole sector. The tests
// compare the emulated drive's captured commands and burn history with images built by the helpers
// here. Later tests follow a burned or deleted user image through a reboot, which needs the
// emulated clock moved forward before the drive can be opened again.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low eight bits: byte 36 is 255 and byte 37 is 262 - 256 = 6.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

Bytes zero_padded(Bytes bytes)
{
    // Rounds up to a whole sector: 70000 becomes 137 * 512 = 70144. A size that is already a
    // multiple of 512 stays as it is.
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    return bytes;
}
}  // namespace

TEST(BurnParameters, SubCommandsAndPieceLba)
{
    EXPECT_EQ(sx::burn_sub_command("loader"), 1);
    EXPECT_EQ(sx::burn_sub_command("userb"), 7);
    EXPECT_EQ(sx::burn_sub_command("opal"), 4);
    EXPECT_EQ(sx::burn_sub_command("user"), 5);
    // An unknown kind is not refused; it falls back to 5, the same sub-command as "user".
    EXPECT_EQ(sx::burn_sub_command("anything"), 5);
    EXPECT_EQ(sx::burn_piece_lba(false, 0), 0u);
    // The last-piece flag is 0x4000000, bit 26, joined with the sector offset 128, which is 0x80.
    EXPECT_EQ(sx::burn_piece_lba(true, 128), 0x4000080u);
    // Cutting the offset to 26 bits keeps a large offset from setting the last-piece flag by
    // accident; 0x4000001 leaves 1.
    EXPECT_EQ(sx::burn_piece_lba(false, 0x4000001), 1u) << "offsets keep 26 bits";
}

class BurnFirmware : public SataFamilyTest {};

TEST_F(BurnFirmware, A70000ByteImageGoesAsTwoPieces)
{
    const auto drive = add_drive(SxProject::s5);
    const auto session = open_user();
    drive->clear_captured();
    const Bytes image = pattern(70000);
    session->burn_firmware(image, "user");
    // The first piece takes 65536 bytes, or 128 sectors. The remaining 4464 bytes are padded to
    // 4608 and go to sector 128 with the last-piece flag set.
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_BURN_FIRMWARE, 5, 0, 65536},
                                                              {ATA_VU_BURN_FIRMWARE, 5, 0x4000080, 4608}}));
    EXPECT_EQ(drive->history.burned_images.at(5), zero_padded(image));
}

TEST_F(BurnFirmware, PieceBoundariesAndKinds)
{
    const auto drive = add_drive(SxProject::s6);
    const auto session = open_user();
    // The sizes sit on the piece boundaries. Exactly 65536 bytes is one flagged piece with no
    // empty one after it, while a single byte more adds a 512-byte piece. With three pieces, only
    // the third, at sector 256, carries the flag.
    const struct {
        std::size_t size;
        const char* kind;
        int sub;
        std::vector<std::pair<std::uint64_t, std::size_t>> pieces;  // lba, length
    } cases[] = {
        {1, "loader", 1, {{0x4000000, 512}}},
        {65536, "userb", 7, {{0x4000000, 65536}}},
        {65537, "opal", 4, {{0, 65536}, {0x4000080, 512}}},
        {3 * 65536, "user", 5, {{0, 65536}, {128, 65536}, {0x4000100, 65536}}},
    };
    for (const auto& c : cases) {
        // The drive serves all cases, so its history is emptied first; otherwise pieces of earlier
        // cases would be counted again.
        drive->history = {};
        session->burn_firmware(pattern(c.size), c.kind);
        ASSERT_EQ(drive->history.burn_pieces.size(), c.pieces.size()) << c.size;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(drive->history.burn_pieces[i].sub, c.sub);
            EXPECT_EQ(drive->history.burn_pieces[i].lba, c.pieces[i].first) << c.size << " piece " << i;
            EXPECT_EQ(drive->history.burn_pieces[i].length, c.pieces[i].second) << c.size << " piece " << i;
        }
        EXPECT_EQ(drive->history.burned_images.at(c.sub), zero_padded(pattern(c.size)));
    }
}

TEST_F(BurnFirmware, TheLoaderBurnsTheSameWay)
{
    const auto drive = add_drive(SxProject::s4, SxMode::loader);
    const auto session = open_loader();
    drive->clear_captured();
    session->burn_firmware(pattern(70000), "loader");
    EXPECT_EQ(vendor_commands(*drive), (std::vector<VendorCommand>{{ATA_VU_BURN_FIRMWARE, 1, 0, 65536},
                                                                   {ATA_VU_BURN_FIRMWARE, 1, 0x4000080, 4608}}));
}

TEST_F(BurnFirmware, TheEncrypterRefusalReachesTheCaller)
{
    for (const std::uint8_t code : {std::uint8_t{12}, std::uint8_t{13}}) {
        const auto loader_drive = add_drive(SxProject::s6, SxMode::loader);
        loader_drive->content.encrypter_refusal = code;
        const auto user_drive = add_drive(SxProject::s5);
        user_drive->content.encrypter_refusal = code;
        // Each pass adds two more drives to the same bus, so code 12 uses sg0 and sg1, and code 13
        // uses sg2 and sg3.
        const int first = code == 12 ? 0 : 2;
        try {
            open_loader("/dev/sg" + std::to_string(first))->burn_firmware(pattern(1000), "loader");
            ADD_FAILURE() << "loader burn accepted";
        } catch (const report_encrypter_error& error) {
            EXPECT_EQ(error.code(), ErrorCode(code));
            EXPECT_EQ(std::string(error.what()), "Encrypter report error(code: " + std::to_string(code) + ")");
        }
        EXPECT_THROW(open_user("/dev/sg" + std::to_string(first + 1))->burn_firmware(pattern(1000), "loader"),
                     report_encrypter_error);
        // The refused piece itself is recorded, so the expected count is one, not zero.
        EXPECT_EQ(loader_drive->history.burn_pieces.size(), 1u) << "the burn stops at the refused piece";
    }
}

TEST_F(BurnFirmware, OtherRefusalsStayDeviceErrors)
{
    const auto drive = add_drive(SxProject::s6, SxMode::loader);
    // Code 11 lies just below the two encrypter codes and must be reported as an ordinary device
    // error.
    drive->content.encrypter_refusal = 11;
    EXPECT_THROW(open_loader()->burn_firmware(pattern(1000), "loader"), report_device_error);
    drive->content.encrypter_refusal = 12;
    EXPECT_NO_THROW(open_loader()->burn_firmware(pattern(1000), "user"))
        << "only loader images go through the encrypter";
}

TEST_F(BurnFirmware, ABurnedUserImageRunsAfterTheRestart)
{
    const auto drive = add_drive(SxProject::s4, SxMode::loader);
    {
        const auto loader = open_loader();
        // The image carries the firmware version and configuration name that the user session must
        // report after the restart.
        loader->burn_firmware(emulator::make_firmware_image({"VS4R2A06", "S4B1T"}, 70000), "user");
        loader->reboot();
    }
    // After the reboot the drive has no device node until time passes, so opening a session has to
    // wait for the clock step below.
    EXPECT_EQ(bay->node_of(*drive), "") << "the drive left the bus";
    clock->advance(std::chrono::seconds(5));
    const auto session = open_user();
    EXPECT_EQ(session->project(), "S4");
    EXPECT_EQ(session->idfy().at("firmware version").as_text(), "VS4R2A06");
    // Takes exactly five characters, so the comparison does not depend on a terminating zero in
    // the field.
    EXPECT_EQ(std::string(session->read_device_configuration_info().config_id, 5), "S4B1T");
}

TEST_F(BurnFirmware, DeletingTheUserFirmwareRestartsIntoTheLoaderAndBack)
{
    const auto drive = add_drive(SxProject::s6);
    {
        const auto session = open_user();
        // The deletion shows its effect at the reboot: without user firmware the drive comes back
        // running its loader.
        session->delete_file("user");
        session->reboot();
    }
    clock->advance(std::chrono::seconds(5));
    {
        const auto loader = open_loader();
        EXPECT_EQ(loader->serial_number(), drive->serial()) << "the same drive, found by serial number";
        EXPECT_EQ(loader->idfy().at("model name").as_text(), "VTSATA_S6LOADER");
        loader->burn_firmware(emulator::make_firmware_image({"VS6R2G02", "S6B4T"}, 100000), "user");
        loader->reboot();
    }
    clock->advance(std::chrono::seconds(5));
    const auto session = open_user();
    EXPECT_EQ(session->project(), "S6");
    EXPECT_EQ(session->idfy().at("firmware version").as_text(), "VS6R2G02");
}

TEST_F(BurnFirmware, FormatsForgetGrownBadBlocksUnlessKept)
{
    // The drives start with bad blocks on three dies, one of them only in the total table. S4
    // keeps that die when asked to and drops to two otherwise; S5 ends at two even with the keep
    // flag set.
    const struct {
        SxProject project;
        bool keep;
        std::size_t dies_after;
    } cases[] = {{SxProject::s4, true, 3}, {SxProject::s4, false, 2}, {SxProject::s5, true, 2}};
    int index = 0;
    for (const auto& c : cases) {
        add_drive(c.project);
        const auto session = open_user("/dev/sg" + std::to_string(index++));
        session->low_level_format(c.keep);
        EXPECT_EQ(session->read_total_bbt().size(), c.dies_after) << index;
    }
}
