/*
 * Checks how a drive's event log, die table and JFS logs become records, lists and text. The first
 * tests call the converters on hand-built input. The fixture tests put an emulated drive in the
 * bay, open a user session on it and compare both the returned values and the commands the drive
 * captured. The capture is cleared once the session is open, so later counts leave out whatever
 * opening sent. Tests also change the drive's content under an open session, and the next read has
 * to show the change.
 */
#include "disk/projects/nvme_family/vt_die_table.h"
#include "disk/projects/nvme_family/vt_event_descriptions.h"
#include "disk/projects/nvme_family/vt_event_log.h"
#include "disk/projects/nvme_family/vt_jfs_log.h"
#include "vt_fixture.h"

#include <cstring>

using namespace ondrel;
using emulator::VtProject;

// Expected values are stamp * 65536 / 1000, with the fraction dropped and the result cut to 32
// bits last. A stamp of 1 gives 65.536, so 65; 100000000 gives 6553600000, and taking off
// 4294967296 leaves 2258632704. Cutting before the division would give a different number.
TEST(EventStamps, MilliUnitsOfSixtyFourMicrosecondsWrappingAt32Bits)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 65}, {1000, 65536}, {100000000, 2258632704u}, {0xFFFFFFFF, 2302102405u}};
    for (const auto& [stamp, converted] : cases) {
        EXPECT_EQ(vt::event_time_stamp(stamp), converted) << stamp;
    }
}

TEST(EventDescriptions, TheTableOf255Texts)
{
    // The pairs sit on both sides of each gap: 22 and 23, 79 and 80, 98 and 99. Id 255 lies past
    // the last text and must still give the unknown text instead of reading beyond the table.
    const std::pair<std::size_t, const char*> cases[] = {{0, "error event index start"},
                                                         {1, "UECC event"},
                                                         {6, "SATA link downgrade event"},
                                                         {22, "Unexpect flash event"},
                                                         {23, "Unknown event"},
                                                         {79, "Unknown event"},
                                                         {80, "Notification index start"},
                                                         {93, "Temperate throttle event"},
                                                         {96, "Folding meet enpty event"},
                                                         {98, "Host journal"},
                                                         {99, "Unknown event"},
                                                         {254, "Unknown event"},
                                                         {255, "Unknown event"}};
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(vt::event_description(id), text) << id;
    }
    // The total catches a text added or lost between the ids sampled above.
    int known = 0;
    for (std::size_t id = 0; id < vt::EVENT_DESCRIPTION_COUNT; ++id) {
        known += vt::event_description(id) == "Unknown event" ? 0 : 1;
    }
    EXPECT_EQ(known, 42);
}

TEST(EventRecords, OnlyWholeEntriesWithIdsOneTo254)
{
    Bytes answer(4096, 0);
    // Entries follow a 16-byte header, so entry 254 fills bytes 4080 to 4095 and is the last one
    // that fits.
    const auto put = [&](std::size_t index, vt::N7_EVENT_LOG_ENTRY entry) {
        std::memcpy(answer.data() + 16 + index * 16, &entry, sizeof entry);
    };
    put(0, {1000, 7, 8, 84, 0, 0});
    put(1, {5, 0, 0, 0, 0, 0});
    put(2, {5, 0, 0, 255, 0, 0});
    put(3, {300, 1, 2, 23, 0, 0});
    put(254, {9, 0, 0, 1, 0, 0});
    // A count of 256 makes 4096 bytes of entries before the header is added, so the count alone
    // cannot bound the walk. Ids 0 and 255 are skipped, which leaves entries 0, 3 and 254; the
    // last has stamp 9, and 9 * 65.536 cut to a whole number is the 589 below.
    const Items events = vt::event_records(answer, 256);
    ASSERT_EQ(events.size(), 3u) << "entry 255 does not lie inside the answer";
    EXPECT_EQ(events[0].as_record(),
              (Record{{"id", 84}, {"time stamp", 65536}, {"param0", 7}, {"param1", 8}, {"desc", "Power on event"}}));
    EXPECT_EQ(events[1].at("desc").as_text(), "Unknown event");
    EXPECT_EQ(events[2].at("time stamp"), Value(589));
    EXPECT_EQ(vt::event_records(answer, 1).size(), 1u);
}

class EventDieJfs : public VtBayTest {
protected:
    void open(VtProject project)
    {
        drive = add_vt(project);
        session = open_user(bay->node_of(*drive));
        drive->clear_captured();
    }

    std::shared_ptr<emulator::VtDrive> drive;
    std::unique_ptr<VtUser> session;
};

// The first read has a fixed length and supplies the header, whose capacity sizes the second. With
// 300 entries that is 4800 bytes, rounded up to 8192. With capacity 0 the second length is 0, so
// the header's own 16 bytes are not part of the sum.
TEST_F(EventDieJfs, TheEventLogIsReadTwiceTheSecondTimeSizedByTheHeader)
{
    open(VtProject::n7);
    const Record log = session->read_event_log();
    ASSERT_EQ(log.size(), 1u);
    const Value& events = log.at("event");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.item(0).at("id"), Value(84));
    EXPECT_EQ(events.item(2).at("time stamp"), Value(2258632704u));
    EXPECT_EQ(events.item(3).at("desc").as_text(), "Unknown event");
    const auto reads = commands_of(*drive, NVME_VU_EVENT_LOG);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 4096u);
    EXPECT_EQ(reads[1].length, 4096u) << "64 entries of 16 bytes, rounded up";

    drive->content.event_capacity = 300;
    drive->clear_captured();
    session->read_event_log();
    EXPECT_EQ(commands_of(*drive, NVME_VU_EVENT_LOG)[1].length, 8192u);

    drive->content.event_capacity = 0;
    drive->clear_captured();
    EXPECT_EQ(session->read_event_log(), (Record{{"event", Value::list()}}));
    EXPECT_EQ(commands_of(*drive, NVME_VU_EVENT_LOG)[1].length, 0u);
}

TEST_F(EventDieJfs, AWrongSignatureIsAnUnknownHeader)
{
    open(VtProject::p3);
    drive->content.event_signature = 0x90EB;
    try {
        session->read_event_log();
        FAIL();
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(Unknown event log header)");
    }
    // The signature is judged before the read sized by the header, so just one command went out.
    EXPECT_EQ(commands_of(*drive, NVME_VU_EVENT_LOG).size(), 1u);
}

TEST_F(EventDieJfs, P4ReportsItsDieGeometry)
{
    open(VtProject::p4);
    drive->content.p4_dies = {{0, 0, 0}, {1, 0, 0}, {7, 1, 1}};
    const Value dies = session->read_die_table();
    EXPECT_EQ(dies, Value::list({Record{{"chn", 0}, {"dev", 0}, {"lun", 0}}, Record{{"chn", 1}, {"dev", 0}, {"lun", 0}},
                                 Record{{"chn", 7}, {"dev", 1}, {"lun", 1}}}));
    const auto reads = vendor_commands(*drive);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0].is(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 1));
    EXPECT_EQ(reads[0].length, 4096u);

    // 340 dies is the longest list accepted; one more has to throw instead of returning a
    // shortened table.
    drive->content.p4_dies.assign(340, vt::DIE_GEOMETRY_INFO{3, 2, 1});
    EXPECT_EQ(session->read_die_table().size(), 340u);
    drive->content.p4_dies.assign(341, vt::DIE_GEOMETRY_INFO{3, 2, 1});
    EXPECT_THROW(session->read_die_table(), report_tool_error);
}

// With 4 channels, 2 dev and 2 lun values, a die's index is lun * 8 + dev * 4 + chn. Die 5 is 0 *
// 8 + 1 * 4 + 1, and die 15 is 1 * 8 + 1 * 4 + 3.
TEST_F(EventDieJfs, OlderGenerationsComputeTheirDiesLunOutermost)
{
    vt::USER_DEVICE_INFO geometry{};
    geometry.channel_number = 4;
    geometry.ce_number = 2;
    geometry.lun_number = 2;
    geometry.die_number = 16;
    const Value dies = vt::die_table_from_geometry(geometry);
    ASSERT_EQ(dies.size(), 16u);
    EXPECT_EQ(dies.item(5).as_record(), (Record{{"chn", 1}, {"dev", 1}, {"lun", 0}}));
    EXPECT_EQ(dies.item(15).as_record(), (Record{{"chn", 3}, {"dev", 1}, {"lun", 1}}));
    // The factors still multiply to 16, so a die_number of 12 contradicts them and the result is a
    // text value, not a list.
    geometry.die_number = 12;
    EXPECT_EQ(vt::die_table_from_geometry(geometry), Value(""));
    geometry = {};
    EXPECT_THROW(vt::die_table_from_geometry(geometry), report_tool_error) << "no dies, no division by zero";

    open(VtProject::k8);
    EXPECT_EQ(session->read_die_table().size(), 16u);
    EXPECT_TRUE(vendor_commands(*drive)[0].is(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0));
}

TEST_F(EventDieJfs, TheUneccTableIsAlwaysEmptyAndSendsNothing)
{
    open(VtProject::p3);
    EXPECT_EQ(session->read_unecc_table(), Value(""));
    EXPECT_TRUE(vendor_commands(*drive).empty());
}

TEST_F(EventDieJfs, JfsLogsExistOnP4Only)
{
    for (const VtProject project : {VtProject::p3, VtProject::k8, VtProject::n7}) {
        open(project);
        try {
            session->read_jfs_log_size(2);
            FAIL();
        } catch (const not_supported_error& error) {
            EXPECT_STREQ(error.what(), "Not Support");
        }
        EXPECT_THROW(session->read_jfs_log(0, 0, 32768), not_supported_error);
        EXPECT_TRUE(vendor_commands(*drive).empty());
        // Ends this session before the next drive is opened; the assignment in open() would
        // otherwise destroy it only after the new session exists.
        session.reset();
    }
}

TEST_F(EventDieJfs, JfsPiecesLoseTheirNulsAndUndecodableBytes)
{
    open(VtProject::p4);
    // The explicit length of 19 keeps the two NULs and what follows them; a plain literal would
    // end at the first NUL.
    drive->content.jfs_logs[1] = std::string("[0:1Ah] start\n\0\0x\xFFy", 19);
    EXPECT_EQ(session->read_jfs_log_size(1), 19u);
    EXPECT_EQ(session->read_jfs_log(1, 0, 32768), "[0:1Ah] start\nxy");
    EXPECT_EQ(session->read_jfs_log(1, 8, 6), "start\n");
    const auto reads = commands_of(*drive, NVME_VU_READ_JFS_LOG);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].sub, 1);
    // Bit 32 of the lba marks the size query. In a data read the lba is the byte offset and the
    // length is the caller's, unrounded, as the 8 and 6 below show.
    EXPECT_EQ(reads[0].lba, 0x100000000ULL);
    EXPECT_EQ(reads[0].length, 4096u);
    EXPECT_EQ(reads[1].length, 32768u);
    EXPECT_EQ(reads[2].lba, 8u);
    EXPECT_EQ(reads[2].length, 6u);
}
