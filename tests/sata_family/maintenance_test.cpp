// Maintenance commands: formats per generation, bad-block marks, file deletion, health and PEC
// values from the returned registers.

#include "disk/errors.h"
#include "disk/projects/bad_block_address.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

// The block sits in bits 0-15, the die in 16-23, the plane in 24-31, and the last argument sets
// bit 40. Die 0xAB, plane 3, block 0xFFFF without the flag therefore gives 0x03ABFFFF.
TEST(MarkBadBlockLba, PackingAndRange)
{
    EXPECT_EQ(bad_block_lba(1, 1, 5, true), 0x10001010005u);
    EXPECT_EQ(bad_block_lba(0xAB, 3, 0xFFFF, false), 0x03ABFFFFu);
    EXPECT_EQ(bad_block_lba(255, 255, 0xFFFF, true), 0x100FFFFFFFFu);
    // Values too wide for their bits must be refused and not masked, since the cut address would
    // be a valid one for a different block: 65541 is 0x10005, whose low 16 bits are 5.
    const struct {
        std::uint32_t die, plane, block;
        const char* field;
    } refused[] = {
        {256, 0, 1, "die 256"},          // would mark die 0, plane 1
        {0, 256, 1, "plane 256"},        // would set bit 32
        {0, 0, 0x10005, "block 65541"},  // would mark block 5
        {0xFFFFFFFF, 0, 0, "die 4294967295"},
    };
    for (const auto& c : refused) {
        try {
            bad_block_lba(c.die, c.plane, c.block, false);
            ADD_FAILURE() << c.field << " was accepted";
        } catch (const report_tool_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
        }
    }
}

class Maintenance : public SataFamilyTest {};

// S4 sends the format command whatever the final flag says, with the keep flag as sub-command. S5
// and S6 do so only when final is set; otherwise they send delete file 3, and the keep flag does
// not reach the drive.
TEST_F(Maintenance, LowLevelFormatPerGeneration)
{
    const struct {
        SxProject project;
        bool keep, final;
        VendorCommand sent;
    } cases[] = {
        {SxProject::s4, false, false, {ATA_VU_LOW_LEVEL_FORMAT, 0, 0, 0}},
        {SxProject::s4, true, false, {ATA_VU_LOW_LEVEL_FORMAT, 1, 0, 0}},
        {SxProject::s4, true, true, {ATA_VU_LOW_LEVEL_FORMAT, 1, 0, 0}},
        {SxProject::s5, true, false, {ATA_VU_DELETE_FILE, 3, 0, 0}},
        {SxProject::s5, true, true, {ATA_VU_LOW_LEVEL_FORMAT, 1, 0, 0}},
        {SxProject::s6, false, false, {ATA_VU_DELETE_FILE, 3, 0, 0}},
        {SxProject::s6, false, true, {ATA_VU_LOW_LEVEL_FORMAT, 0, 0, 0}},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto drive = add_drive(c.project);
        // The index is advanced here, before the check below prints it, so a failure in the first
        // row is reported as 1.
        const auto session = open_user("/dev/sg" + std::to_string(index++));
        drive->clear_captured();
        session->low_level_format(c.keep, c.final);
        EXPECT_EQ(operations(*drive), std::vector<VendorCommand>{c.sent}) << index;
    }
}

// Runs on S6 because there a final and a non-final format send different commands; on S4 the two
// would look the same.
TEST_F(Maintenance, TheOneArgumentFormatIsNotFinal)
{
    const auto drive = add_drive(SxProject::s6);
    const auto session = open_user();
    drive->clear_captured();
    // The call through the base reference can pass only the keep flag. It must behave like the
    // call with no arguments at all: both end up as non-final.
    DiskSession& any = *session;
    any.low_level_format(true);
    session->low_level_format();
    EXPECT_EQ(operations(*drive),
              (std::vector<VendorCommand>{{ATA_VU_DELETE_FILE, 3, 0, 0}, {ATA_VU_DELETE_FILE, 3, 0, 0}}));
}

// A loader sends the real format even on S6, where a user session would fall back to deleting file
// 3. Nothing is cleared after opening, so the exact list also shows that opening sent no vendor
// command.
TEST_F(Maintenance, TheLoaderFormatsWithCodeNine)
{
    const auto drive = add_drive(SxProject::s6, SxMode::loader);
    const auto session = open_loader();
    session->low_level_format(true);
    session->low_level_format();
    EXPECT_EQ(vendor_commands(*drive),
              (std::vector<VendorCommand>{{ATA_VU_LOW_LEVEL_FORMAT, 1, 0, 0}, {ATA_VU_LOW_LEVEL_FORMAT, 0, 0, 0}}));
}

// Follows one mark from the packed address to its effect: block 5 appears in the bad-block table
// next to block 200.
TEST_F(Maintenance, MarkBadBlockSendsThePackedLba)
{
    const auto drive = add_drive(SxProject::s5);
    const auto session = open_user();
    drive->clear_captured();
    session->mark_bad_block(1, 1, 5, true);
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_MARK_BAD_BLOCK, 0, 0x10001010005, 0}}));
    EXPECT_EQ(session->read_total_bbt().at(1).at(1), Value::list({200, 5}));
    drive->clear_captured();
    // Range errors are raised while the address is packed, before any command goes out, so the
    // drive can't end up with a mark on the wrong block.
    EXPECT_THROW(session->mark_bad_block(256, 0, 1, false), report_tool_error);
    EXPECT_THROW(session->mark_bad_block(0, 0, 0x10005, false), report_tool_error);
    EXPECT_TRUE(operations(*drive).empty()) << "a refused address sends nothing";
}

// Compares what was sent with what the drive carried out. A refused last step, 13 for "*" or 9 for
// "firmwares" on S4, appears in the first list but not in the second, and the call still succeeds.
// An unlisted name such as "logs" sends nothing and raises no error.
TEST_F(Maintenance, DeleteFileSequences)
{
    const struct {
        const char* name;
        SxProject project;
        std::vector<int> sent;
        std::vector<std::string> done;
    } cases[] = {
        {"*", SxProject::s5, {7, 13}, {"delete 7", "delete 13"}},
        {"*", SxProject::s4, {7, 13}, {"delete 7"}},  // the refused last step is ignored
        {"firmwares", SxProject::s6, {0, 1, 9}, {"delete 0", "delete 1", "delete 9"}},
        {"firmwares", SxProject::s4, {0, 1, 9}, {"delete 0", "delete 1"}},
        {"user", SxProject::s5, {0}, {"delete 0"}},
        {"logs", SxProject::s5, {}, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto drive = add_drive(c.project);
        const auto session = open_user("/dev/sg" + std::to_string(index++));
        drive->clear_captured();
        session->delete_file(c.name);
        std::vector<int> sent;
        for (const auto& command : operations(*drive)) {
            // Checked for every command because only the sub-command goes into the list compared
            // below.
            EXPECT_EQ(command.code, ATA_VU_DELETE_FILE);
            sent.push_back(command.sub);
        }
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(drive->history.actions, c.done) << c.name;
    }
}

// Only the closing step may be refused quietly. Here step 1 of 0, 1, 9 fails, the error reaches
// the caller, and step 0 stays done: nothing is rolled back.
TEST_F(Maintenance, ARefusedRequiredDeleteStepFails)
{
    const auto drive = add_drive(SxProject::s5);
    const auto session = open_user();
    drive->faults().add(emulator::Fault(emulator::FaultKind::ata_error, 4,
                                        emulator::vendor_feature_is(vendor_feature(ATA_VU_DELETE_FILE, 1))));
    EXPECT_THROW(session->delete_file("firmwares"), report_device_error);
    EXPECT_EQ(drive->history.actions, std::vector<std::string>{"delete 0"});
}

TEST_F(Maintenance, HealthFromLbaLow)
{
    const auto drive = add_drive(SxProject::s4);
    const auto session = open_user();
    // Anything above 2 reads as "unknown", tested just past the last known value and at the end of
    // the byte's range.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "good"}, {1, "warning"}, {2, "bad"}, {3, "unknown"}, {255, "unknown"}};
    for (const auto& [lbal, text] : cases) {
        // Set while the session is open, so a health value remembered from an earlier call would
        // fail the next row.
        drive->content.health = lbal;
        EXPECT_EQ(session->health_conditon(), text);
    }
}

// The values come back in registers, which is why every command below transfers 0 bytes. 0x1234
// needs both bytes in the right order, and 0xFF00 would turn negative if it were taken as a signed
// 16-bit number.
TEST_F(Maintenance, PecValuesFromTheRegisters)
{
    const auto drive = add_drive(SxProject::s6);
    const auto session = open_user();
    drive->content.max_pec = 0x1234;
    drive->content.min_pec = 7;
    drive->content.average_pec = 0xFF00;
    drive->clear_captured();
    EXPECT_EQ(session->get_max_pec_value(), 0x1234);
    EXPECT_EQ(session->get_min_pec_value(), 7);
    EXPECT_EQ(session->get_average_pec_value(), 0xFF00);
    session->save_pec_table();
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_GET_PEC_VALUE, 2, 0, 0},
                                                              {ATA_VU_GET_PEC_VALUE, 8, 0, 0},
                                                              {ATA_VU_GET_PEC_VALUE, 3, 0, 0},
                                                              {ATA_VU_SAVE_PEC_TABLE, 0, 0, 0}}));
}
