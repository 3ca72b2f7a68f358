// Diagnostic readers: internal SMART, PEC table, event log, build information and panic log.

#include "disk/projects/panic_log.h"
#include "disk/projects/sata_family/sx_build_info.h"
#include "disk/projects/sata_family/sx_event_log.h"
#include "disk/projects/sata_family/sx_internal_smart.h"
#include "disk/standard/text_decoding.h"
#include "emulator/sata_family/sx_firmware_images.h"
#include "sata_support.h"

#include <cstring>

using namespace ondrel;
using emulator::SxMode;
using emulator::SxProject;

TEST(InternalSmart, KeysInOrderAndSignedFields)
{
    sx::ATA_SMART_ATTRI_ID_DATA data{};
    // One microsecond short of two hours (2 * 3600000000), so the expected 1 shows that hours are
    // cut off and not rounded.
    data.powerOnPeriod = 7199999999;
    // The negative values check that temperatures keep their sign; an unsigned conversion would
    // turn -12 into a huge number.
    data.currentTemperature = -12;
    data.TemperatureBaseConst = -128;
    data.controllerTemperatureCurrent = -300;
    data.controllerTemperatureMinBase = 250;
    data.curSataLinkDowngradeCnt = {4, 5, 6, 7};
    // All 64 bits set must stay an unsigned number and not become -1.
    data.DriveStatus = 0xFFFFFFFFFFFFFFFFull;
    const Record record = sx::internal_smart_record(data);
    // Fatal, because the entry lookups by position below need all 55 entries. Both the order and
    // the exact spelling of the keys are fixed by this test.
    ASSERT_EQ(record.size(), 55u);
    EXPECT_EQ(record.entry(0).key.as_text(), "Life time power-on hours");
    EXPECT_EQ(record.entry(27).key.as_text(), "Mininum PEC");
    EXPECT_EQ(record.entry(30).key.as_text(), "Life time SATA downgrade count(No-NEO)");
    EXPECT_EQ(record.entry(54).key.as_text(), "Drive status");
    EXPECT_EQ(record.at("Life time power-on hours"), Value(1));
    EXPECT_EQ(record.at("Current board temperature"), Value(-12));
    EXPECT_EQ(record.at("Temperature base const"), Value(-128));
    EXPECT_EQ(record.at("Current CPU temperature"), Value(-300));
    EXPECT_EQ(record.at("Current MIN. CPU temperature base"), Value(250));
    EXPECT_EQ(record.at("Current SATA downgrade count(No-NEO)"), Value(4));
    EXPECT_EQ(record.at("Current SATA downgrade count(1.5G)"), Value(5));
    EXPECT_EQ(record.at("Current SATA downgrade count(3G)"), Value(6));
    EXPECT_EQ(record.at("Drive status"), Value(0xFFFFFFFFFFFFFFFFull));
}

// A stamp is the time multiplied by 65536 and divided by 1000, rounded down: 1 gives 65.536, so
// 65. The product needs 64 bits, and only the quotient is cut to 32: for 0xFFFFFFFF it is
// 281474976645, which leaves 2302102405. An id without a description gives an empty text.
TEST(EventLog, StampsIdsAndDescriptions)
{
    EXPECT_EQ(sx::event_stamp(1000), 65536u);
    EXPECT_EQ(sx::event_stamp(1), 65u);
    EXPECT_EQ(sx::event_stamp(0xFFFFFFFF), static_cast<std::uint32_t>(0xFFFFFFFFull * 65536 / 1000));
    EXPECT_EQ(sx::event_description(1), "UECC event");
    EXPECT_EQ(sx::event_description(25), "FW non-exec error event");
    EXPECT_EQ(sx::event_description(28), "");
    EXPECT_EQ(sx::event_description(34), "Data bad row-page event");
}

// Entry i starts at byte 16 + 16 * i, so entry 31 would begin at 512, just behind the table. It is
// read as zeros instead of past the end, and all-zero entries are left out, which is why 32
// announced entries yield one event. An empty table is accepted as well.
TEST(EventLog, EntriesBeyondTheTransferReadAsZero)
{
    Bytes table(512, 0);
    const sx::EVENT_LOG_ENTRY first{10, 3, 0, 1, 2};
    std::memcpy(table.data() + 16, &first, sizeof first);
    const Record record = sx::event_log_record(table, 32);  // entry 31 would lie at bytes 512..527
    EXPECT_EQ(record.at("event").size(), 1u);
    EXPECT_EQ(sx::event_log_record(Bytes(), 5), (Record{{"event", Value::list()}}));
}

// The first line is taken as the branch, stripped of leading stars and blanks, even if it looks
// like a tag. Later lines count only if they start exactly with the tag, so "*Version:" and an
// indented "* Version:" are ignored. A repeated tag overwrites the value but keeps its first
// position, which leaves the compile time ahead of the type in the second row.
TEST(BuildInfo, BranchTypeAndCompileTime)
{
    const struct {
        const char* name;
        std::string text;
        Record expected;
    } cases[] = {
        {"all three", "* \t*main_s5\n* Version: release\n* Compiling time:  2026-03-01 12:00\n",
         Record{{"firmware branch", "main_s5"},
                {"firmware type", "release"},
                {"firmware compile time", "2026-03-01 12:00"}}},
        {"a later line replaces in place", "b\r\n* Compiling time:1\n* Version: debug\n* Compiling time: 2",
         Record{{"firmware branch", "b"}, {"firmware compile time", "2"}, {"firmware type", "debug"}}},
        {"only the branch", "**  branch\n*Version: x\n  * Version: y", Record{{"firmware branch", "branch"}}},
        {"first line is never a tag", "* Version: 1\n", Record{{"firmware branch", "Version: 1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sx::build_info_record(c.text), c.expected) << c.name;
    }
    EXPECT_THROW(sx::build_info_record(""), report_tool_error);
}

class Readers : public SataFamilyTest {
protected:
    // Clears the captured commands after opening, so each test's expected list starts with the
    // reader's own first command. Drive content may still be changed afterwards, since the readers
    // fetch it when called.
    void open(SxProject project)
    {
        drive = add_drive(project);
        session = open_user();
        drive->clear_captured();
    }
    std::shared_ptr<emulator::SxDrive> drive;
    // Declared after the drive and so destroyed before it: the session still has its lock write to
    // send when it ends.
    std::unique_ptr<SxUser> session;
};

TEST_F(Readers, InternalSmartFromTheDrive)
{
    open(SxProject::s4);
    const Record answer = session->read_internal_smart();
    ASSERT_EQ(answer.size(), 1u);
    const Record& smart = answer.at("internal smart").as_record();
    EXPECT_EQ(smart.at("Life time power-on hours"), Value(1234));
    EXPECT_EQ(smart.at("MIN. board temperature"), Value(-5));
    EXPECT_EQ(smart.at("Life time SATA downgrade count(3G)"), Value(3));
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_INTERNAL_SMART, 0, 0, 512}}));
}

// 300 entries of two bytes make 600 bytes, read as two sectors of 512, and the padding must not
// show up as extra entries. The address has its top bit set, so a signed conversion on the way to
// the LBA would be noticed.
TEST_F(Readers, PecTableAtTheReportedAddress)
{
    open(SxProject::s5);
    drive->content.configuration.block_number = 300;
    drive->content.pec_address = 0x87654321;
    drive->content.pec_table.assign(300, 0);
    drive->content.pec_table[0] = 0xFFFF;
    drive->content.pec_table[299] = 77;
    const Value table = session->read_pec_table();
    ASSERT_EQ(table.size(), 300u);
    EXPECT_EQ(table.item(0), Value(0xFFFF));
    EXPECT_EQ(table.item(299), Value(77));
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 1024},
                                                              {ATA_VU_GET_PEC_ADDR, 0, 0, 0},
                                                              {ATA_VU_READ_MEM, 0, 0x87654321, 1024}}));
}

// The address is still asked for, but with a block count of 0 no memory read follows: the address
// query stays the last command.
TEST_F(Readers, PecTableOfNoBlocksReadsNoMemory)
{
    open(SxProject::s6);
    drive->content.configuration.block_number = 0;
    EXPECT_EQ(session->read_pec_table(), Value::list());
    EXPECT_EQ(operations(*drive).back().code, ATA_VU_GET_PEC_ADDR);
}

// The log is read twice with the same code and sub-command: first 4096 bytes for the header, then
// 512 for the table. Stamps are already converted; 19660, for example, is what a raw time of 300
// gives (19660.8 rounded down).
TEST_F(Readers, EventLogFromTheDrive)
{
    open(SxProject::s6);
    const Record log = session->read_event_log();
    const Value expected = Value::list({
        Record{{"id", 1}, {"time stamp", 65536}, {"param0", 0x10}, {"param1", 0x20}, {"desc", "UECC event"}},
        Record{{"id", 2}, {"time stamp", 32768}, {"param0", 3}, {"param1", 17}, {"desc", "Grown bad block event"}},
        Record{{"id", 28}, {"time stamp", 19660}, {"param0", 1}, {"param1", 2}, {"desc", ""}},
    });
    EXPECT_EQ(log, (Record{{"event", expected}}));
    EXPECT_EQ(operations(*drive),
              (std::vector<VendorCommand>{{ATA_VU_EVENT_LOG, 0, 0, 4096}, {ATA_VU_EVENT_LOG, 0, 0, 512}}));
}

TEST_F(Readers, EventLogWithAnotherSignatureFails)
{
    open(SxProject::s5);
    drive->content.event_signature = 0x90EB;
    try {
        session->read_event_log();
        ADD_FAILURE() << "accepted";
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(Unknown event log header)");
    }
    // One command means that the signature is checked on the header, before the table is
    // requested.
    EXPECT_EQ(operations(*drive).size(), 1u);
}

// 32 entries need 16 + 32 * 16 = 528 bytes, but a single sector is read. The last entry comes out
// as zeros and is dropped without an error.
TEST_F(Readers, EventLogOfThirtyTwoEntriesLosesTheLastOne)
{
    open(SxProject::s4);
    drive->content.events.assign(32, sx::EVENT_LOG_ENTRY{1, 5, 0, 0, 0});
    const Record log = session->read_event_log();
    EXPECT_EQ(log.at("event").size(), 31u) << "entry 31 lies beyond the 512 bytes read";
    // With no entries announced the header alone settles the answer, even though the drive still
    // holds 32 events.
    drive->content.announced_events = 0;
    drive->clear_captured();
    EXPECT_EQ(session->read_event_log(), (Record{{"event", Value::list()}}));
    EXPECT_EQ(operations(*drive).size(), 1u) << "no table to read";
}

TEST_F(Readers, BuildInformationThroughRegistersAndMemory)
{
    open(SxProject::s5);
    const Record info = session->read_build_info();
    EXPECT_EQ(info, (Record{{"firmware branch", "main_VSS5A102"},
                            {"firmware type", "release"},
                            {"firmware compile time", "2026-03-01 12:00:00"}}));
    // The announced size includes a terminating zero, hence the + 1. The memory read is then
    // rounded up to whole sectors.
    const auto size = static_cast<unsigned>(drive->content.build_info.size() + 1);
    EXPECT_EQ(operations(*drive),
              (std::vector<VendorCommand>{{ATA_VU_BUILD_INFO, 0, 0, 0},
                                          {ATA_VU_READ_MEM, 0, 0x20100000, (size + 511) / 512 * 512}}));
}

// Bad text and bad sizes fail differently: the bytes C0 80 are not valid UTF-8 and raise the
// decoding error, while sizes 0 and 1 leave no text and raise a tool error.
TEST_F(Readers, MalformedBuildInformationFails)
{
    open(SxProject::s6);
    drive->content.build_info = "branch\n* Version: \xC0\x80\n";
    EXPECT_THROW(session->read_build_info(), text_decode_error);
    drive->content.build_info = "x";
    drive->content.announced_build_info_size = 0;
    EXPECT_THROW(session->read_build_info(), report_tool_error);
    drive->content.announced_build_info_size = 1;
    EXPECT_THROW(session->read_build_info(), report_tool_error) << "one byte is only the terminating zero";
    // Seven bytes are announced and the seventh is 0xFF. It takes the terminator's place and is
    // cut off before decoding, so it can't cause a decoding error.
    drive->content.build_info = "branch\xFF";
    drive->content.announced_build_info_size = 7;
    EXPECT_EQ(session->read_build_info(), (Record{{"firmware branch", "branch"}})) << "the last byte is not decoded";
}

// Three outcomes must stay distinct for callers: no value when the drive holds no panic log, the
// text when there is one, and a fixed text when a log exists but is empty.
TEST_F(Readers, PanicLogTextNothingOrTheFixedText)
{
    open(SxProject::s5);
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
    drive->content.panic_log = emulator::sx_panic_log_image("assert at ftl.c:42");
    EXPECT_EQ(session->read_panic_log(), std::optional<std::string>("assert at ftl.c:42"));
    drive->content.panic_log = emulator::sx_panic_log_image("");
    EXPECT_EQ(session->read_panic_log(), std::optional<std::string>(PANIC_NO_LOG_TEXT));
}

// 70000 characters are more than one 65536-byte transfer holds. After a 512-byte read with
// sub-command 0, the whole log is read from its start with sub-command 1, and the second piece
// begins at LBA 65536 / 512 = 128.
TEST_F(Readers, ALongPanicLogIsReadInPieces)
{
    open(SxProject::s4);
    const std::string text(70000, 'p');
    drive->content.panic_log = emulator::sx_panic_log_image(text);
    drive->clear_captured();
    EXPECT_EQ(session->read_panic_log(), std::optional<std::string>(text));
    const auto size = static_cast<unsigned>((drive->content.panic_log.size() + 511) / 512 * 512);
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_PANIC_INFO, 0, 0, 512},
                                                              {ATA_VU_PANIC_INFO, 1, 0, 65536},
                                                              {ATA_VU_PANIC_INFO, 1, 128, size - 65536}}));
}

TEST_F(Readers, ALoaderReadsThePanicLogTheSameWay)
{
    const auto loader = add_drive(SxProject::s6, SxMode::loader);
    loader->content.panic_log = emulator::sx_panic_log_image("");
    // Each call opens a session of its own that ends with the statement, so the second log is read
    // by a fresh loader session.
    EXPECT_EQ(open_loader()->read_panic_log(), std::optional<std::string>(PANIC_NO_LOG_TEXT));
    loader->content.panic_log = emulator::sx_panic_log_image("loader panic");
    EXPECT_EQ(open_loader()->read_panic_log(), std::optional<std::string>("loader panic"));
}
