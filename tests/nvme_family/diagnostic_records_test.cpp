/*
 * Checks the readers for SMART data, bad-block tables, PEC tables and panic logs. Some tests pass
 * structs straight to the converters. The others set the emulated drive's content, read it through
 * a session, and compare both the result and the captured commands by sub-command, address and
 * length. The command sequence depends on the project: P4 asks for a table's size first, K8 asks
 * for a count, and P3 fetches its bad blocks in one transfer.
 */
#include "disk/projects/panic_log.h"
#include "disk/projects/nvme_family/vt_bad_blocks.h"
#include "disk/projects/nvme_family/vt_smart.h"
#include "emulator/nvme_family/vt_panic_image.h"
#include "vt_fixture.h"

using namespace ondrel;
using emulator::VtProject;

namespace {

// Keeps the record's own order, so comparing the result with a list finds missing, extra and
// misplaced rows alike.
std::vector<std::string> keys_of(const Record& record)
{
    std::vector<std::string> keys;
    for (const auto& entry : record) {
        keys.push_back(entry.key.as_text());
    }
    return keys;
}

// These keys open both layouts of the internal SMART record. They are compared letter by letter,
// so the spelling here must match the converter's exactly.
const std::vector<std::string> HEAD_KEYS = {"Mininum temperature",
                                            "Maxinum temperature",
                                            "Current temperature",
                                            "Warning temperature time",
                                            "Critical temperature time",
                                            "Power cycle count",
                                            "Unsafe power cycle time",
                                            "Power on Period",
                                            "Controller busy time1",
                                            "Controller busy time2",
                                            "Host data units read count",
                                            "Host data units write count",
                                            "Host read command count",
                                            "Host write command count",
                                            "Error count for error log",
                                            "Mininum PEC",
                                            "Maxinum PEC",
                                            "Average PEC",
                                            "Grown bad block count",
                                            "Total ECC count",
                                            "Correctable ECC count",
                                            "Uncorrectable ECC count",
                                            "Program fail count",
                                            "Erase fail count"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace

TEST(InternalSmart, P4AndTheOlderGenerationsShowDifferentRows)
{
    const std::vector<std::string> older = joined({HEAD_KEYS,
                                                   {"Correctable ECC when recovery",
                                                    "Uncorrectable ECC when recovery",
                                                    "Last correctable ECC when recovery",
                                                    "Last uncorrectable ECC when recovery",
                                                    "Total Correctable Ecc In All Recovery",
                                                    "Total Uncorrectable Ecc In All Recovery",
                                                    "Total PCIe Link Down Count",
                                                    "Total PCIe Link Training To Gen1 Count",
                                                    "Total PCIe Link Training To Gen2 Count",
                                                    "Total PCIe Link Training To Gen3 Count",
                                                    "Total PCIe Link Training To Gen4 Count",
                                                    "Unsafe Power Loss Protection Failure Cycle Count",
                                                    "Current CPU Temperature",
                                                    "Maximum CPU Temperature",
                                                    "Minimum CPU Temperature",
                                                    "Grown Bad Block Count In This Power On",
                                                    "Total Bad Block Count In Life Time",
                                                    "Host Bad AU Count In Life Time",
                                                    "Spare Block Ratio",
                                                    "Available Reserved Space",
                                                    "Op Au Count",
                                                    "Grown Bad Au Count",
                                                    "Sum Of Pec",
                                                    "Program Fail Count In This Power On",
                                                    "Erase Fail Count In This Power On",
                                                    "Correctable Ecc In This Power On",
                                                    "UnCorrectable Ecc In This Power On",
                                                    "Correctable MPECCAU Count In This Power On",
                                                    "Uncorrectable MPECCAU Count In This Power On",
                                                    "Total Er rHLBAAU Count In This Power On",
                                                    "Write Nand Plane Page Count",
                                                    "Read Nand Au Count"}});
    const std::vector<std::string> p4 =
        joined({HEAD_KEYS,
                {"Nvme Link Downgrade Count In This Power On", "Total NVME Link Downgrade Count In Life Time",
                 "NVME Downgrade To Gen2 Count In This Power On", "Total NVME Downgrade To Gen2 Count In Life Time",
                 "NVME Downgrade To Gen1 Count In This Power On", "Total NVME Downgrade To Gen1 In Life Time",
                 "Unsafe Power Loss Protection Failure Cycle Count", "Grown Bad Block Count In This Power On",
                 "Total Bad Block Count In Life Time", "Host Bad AU Count In Life Time", "Spare Block Ratio",
                 "Available Reserved Space", "Op Au Count", "Grown Bad Au Count", "Program Fail Count In This Power On",
                 "Erase Fail Count In This Power On", "Correctable Ecc In This Power On",
                 "UnCorrectable Ecc In This Power On"}});
    // Zeros are enough: a row appears whatever its value, and the flag alone chooses between the
    // two layouts.
    const vt::NVME_SMART_ATTRI_ID_DATA data{};
    EXPECT_EQ(keys_of(vt::internal_smart_record(data, false)), older);
    EXPECT_EQ(keys_of(vt::internal_smart_record(data, true)), p4);
}

TEST(InternalSmart, KelvinAndMicroseconds)
{
    vt::NVME_SMART_ATTRI_ID_DATA data{};
    // Temperatures are given in kelvin and shown minus 273: 300 becomes 27, and a field left at 0
    // becomes -273. The 65535 below must give 65262, which a signed 16-bit result could not hold.
    data.minTemperature = 300;
    data.curTemperature = 65535;
    // One microsecond short of two hours. The expected 1 shows that the period is cut down to
    // whole hours, not rounded.
    data.powerOnPeriod = 7199999999;
    // The P4 layout reads this same field under another key: the 9 comes back as "Total NVME Link
    // Downgrade Count In Life Time".
    data.TotalPCIelinktrainingtoGen1count = 9;
    data.TotalNVMEDowngradetoGen1InLifeTime = 4;
    // The largest 64-bit count must stay unsigned on its way into the record, or it would turn
    // into -1.
    data.hostWriteCommand = UINT64_MAX;
    const Record older = vt::internal_smart_record(data, false);
    EXPECT_EQ(older.at("Mininum temperature"), Value(27));
    EXPECT_EQ(older.at("Maxinum temperature"), Value(-273));
    EXPECT_EQ(older.at("Current temperature"), Value(65262));
    EXPECT_EQ(older.at("Power on Period"), Value(1));
    EXPECT_EQ(older.at("Minimum CPU Temperature"), Value(-273));
    EXPECT_EQ(older.at("Host write command count"), Value(UINT64_MAX));
    const Record p4 = vt::internal_smart_record(data, true);
    EXPECT_EQ(p4.at("Total NVME Link Downgrade Count In Life Time"), Value(9));
    EXPECT_EQ(p4.at("Total NVME Downgrade To Gen1 In Life Time"), Value(4));
}

TEST(P4Snapshot, TemperaturesInBothUnitsAndCountersInSixtyFourBits)
{
    vt::P4_SMART_INFO_DATA data{};
    data.min_temperature = 300;
    // Low and high halves of one counter: 1 * 4294967296 + 5 = 4294967301.
    data.host_read_lba_cnt = 5;
    data.host_read_lba_cnt1 = 1;
    // Only the high half is set, which gives 0xFFFFFFFF00000000. A signed 64-bit sum would be
    // negative.
    data.recv_streaming_cmd_cnt1 = 0xFFFFFFFF;
    // Three different numbers show which element feeds which row: 0 erase, 1 program, 2 read.
    data.special_exec_error_cnt[0] = 10;
    data.special_exec_error_cnt[1] = 11;
    data.special_exec_error_cnt[2] = 12;
    data.disk_read_only = 1;
    const Record record = vt::p4_smart_record(data);
    EXPECT_EQ(record.size(), 49u);
    EXPECT_EQ(record.entry(0).key.as_text(), "Min NAND temperature");
    EXPECT_EQ(record.at("Min NAND temperature").as_text(), "300(27)");
    EXPECT_EQ(record.at("Max NAND temperature").as_text(), "0(-273)");
    EXPECT_EQ(record.at("NVMe received read LBA count"), Value(4294967301LL));
    EXPECT_EQ(record.at("Flash received read command(streaming) count"), Value(0xFFFFFFFF00000000ULL));
    EXPECT_EQ(record.at("Flash special erase error block count"), Value(10));
    EXPECT_EQ(record.at("Flash special program error page count"), Value(11));
    EXPECT_EQ(record.at("Flash special read error(UNECC) DU count"), Value(12));
    EXPECT_EQ(record.at("Device read only mode"), Value(1));
    // Together with the row count and the first key, this pins both ends of the record's order.
    EXPECT_EQ(record.entry(record.size() - 1).key.as_text(), "Total unsafe power cycle time");
}

class DiagnosticRecords : public VtBayTest {
protected:
    // Some tests call this several times, so the session is opened on the node of the drive just
    // added. Clearing the capture afterwards keeps the commands of opening out of the counts that
    // the tests check.
    void open(VtProject project)
    {
        drive = add_vt(project);
        session = open_user(bay->node_of(*drive));
        drive->clear_captured();
    }

    // Shared with the tests so that they can change the content, add faults and look at captured
    // commands while the session is open.
    std::shared_ptr<emulator::VtDrive> drive;
    std::unique_ptr<VtUser> session;
};

TEST_F(DiagnosticRecords, SmartReadersOnTheWire)
{
    open(VtProject::p4);
    EXPECT_EQ(keys_of(session->read_internal_smart()), std::vector<std::string>{"internal smart"});
    // This row exists only in the older layout, so its absence shows that the session chose the P4
    // one.
    EXPECT_FALSE(session->read_internal_smart().at("internal smart").as_record().contains("Sum Of Pec"));
    // The four snapshots differ by one kelvin each, so a reader that fetched its neighbour's table
    // would be noticed.
    EXPECT_EQ(session->read_runtime_smart().at("runtime smart").at("Max NAND temperature").as_text(), "319(46)");
    EXPECT_EQ(session->read_last_time_smart().at("last time smart").at("Max NAND temperature").as_text(), "320(47)");
    EXPECT_EQ(session->read_total_smart().at("total smart").at("Max NAND temperature").as_text(), "321(48)");
    EXPECT_EQ(session->read_life_time_smart().at("life time smart").at("Max NAND temperature").as_text(), "322(49)");
    std::vector<int> subs;
    for (const auto& command : commands_of(*drive, NVME_VU_INTERNAL_SMART)) {
        subs.push_back(command.sub);
        EXPECT_EQ(command.length, 4096u);
    }
    // The internal table was read twice above, hence two zeros. The snapshots follow as 1 to 4 in
    // the order of the calls.
    EXPECT_EQ(subs, (std::vector<int>{0, 0, 1, 2, 3, 4}));
}

TEST_F(DiagnosticRecords, P4TablesAreSizedFirstThenStreamedInChunksAtLbaZero)
{
    open(VtProject::p4);
    // 256 entries of 16 bytes fill 4096 bytes exactly. The end entry then pushes the table to 4112
    // bytes and forces a second chunk.
    drive->content.factory_bbt.assign(256, vt::BAD_BLOCK_INFO{1, 2, 3, 4});
    const Value factory = session->read_factory_bbt();
    ASSERT_TRUE(factory.is_list());
    ASSERT_EQ(factory.size(), 257u) << "4112 bytes: 256 entries and the end entry";
    EXPECT_EQ(factory.item(0).as_record(), (Record{{"pda", 1}, {"die", 2}, {"plane", 3}, {"block", 4}}));
    // The end entry is not filtered out: it is the last item of the list, recognisable by a pda
    // with all bits set. Code that walks the list has to expect it.
    EXPECT_EQ(factory.item(256).at("pda"), Value(0xFFFFFFFFu));
    const auto reads = commands_of(*drive, NVME_VU_GET_BBT);
    ASSERT_EQ(reads.size(), 3u);
    // The size query differs from the data reads by this address, which has bit 32 set.
    EXPECT_EQ(reads[0].lba, 0x100000000ULL);
    EXPECT_EQ(reads[0].length, 4096u);
    // Both chunks use the same address, so their position follows from the order of the reads
    // alone. The second is a full 4096 bytes although only 16 are still needed.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(reads[i].is(NVME_VU_GET_BBT, vt::BBT_FACTORY));
        EXPECT_EQ(reads[i].lba, 0u);
        EXPECT_EQ(reads[i].length, 4096u);
    }
}

TEST_F(DiagnosticRecords, AnEmptyP4TableIsTheEmptyTextWithoutChunks)
{
    open(VtProject::p4);
    drive->content.grown_bbt.clear();
    // Without the end entry the announced size really is 0; with it, even an empty table would
    // have one entry.
    drive->content.p4_end_entries = false;
    // An empty table gives an empty text and not an empty list, so callers must look at the type
    // before they take items.
    EXPECT_EQ(session->read_grown_bbt(), Value(""));
    EXPECT_EQ(commands_of(*drive, NVME_VU_GET_BBT).size(), 1u);
    const Value total = session->read_total_bbt();
    EXPECT_EQ(total.size(), drive->content.factory_bbt.size());
}

TEST_F(DiagnosticRecords, P4SizesThatAreNoMultipleOfSixteenKeepTheCompleteEntries)
{
    open(VtProject::p4);
    // 57 bytes are announced: three entries of 16, and 9 left-over bytes that must be ignored.
    drive->content.announced_table_size = 16 * 3 + 9;
    EXPECT_EQ(session->read_total_bbt().size(), 3u);
    EXPECT_EQ(session->read_pec_table().size(), 3u);
}

TEST_F(DiagnosticRecords, K8CountsItsTablesAndReadsChunksOf256Entries)
{
    open(VtProject::k8);
    // The test needs more than 256 entries, or there would be no second chunk to check.
    ASSERT_EQ(drive->content.factory_bbt.size(), 300u);
    const Value factory = session->read_factory_bbt();
    const auto reads = commands_of(*drive, NVME_VU_GET_BBT);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_TRUE(reads[0].is(NVME_VU_GET_BBT, vt::BBT_FACTORY_COUNT));
    EXPECT_EQ(reads[0].lba, 0u);
    EXPECT_TRUE(reads[1].is(NVME_VU_GET_BBT, vt::BBT_FACTORY));
    EXPECT_EQ(reads[1].lba, 0u);
    // The address counts entries, not bytes or sectors: the second chunk starts at entry 256. It
    // is requested at full length although only 44 entries remain.
    EXPECT_EQ(reads[2].lba, 256u);
    EXPECT_EQ(reads[2].length, 4096u);
    EXPECT_EQ(factory, Value(vt::nest_bad_blocks(drive->content.factory_bbt)));

    drive->clear_captured();
    const Value total = session->read_total_bbt();
    EXPECT_TRUE(commands_of(*drive, NVME_VU_GET_BBT)[0].is(NVME_VU_GET_BBT, vt::BBT_TOTAL_COUNT));
    // The total table is the factory entries followed by the grown ones. The order matters,
    // because nesting keeps dies, planes and blocks in the order in which they appear.
    std::vector<vt::BAD_BLOCK_INFO> all = drive->content.factory_bbt;
    all.insert(all.end(), drive->content.grown_bbt.begin(), drive->content.grown_bbt.end());
    EXPECT_EQ(total, Value(vt::nest_bad_blocks(all)));
    EXPECT_TRUE(session->read_grown_bbt().is_list()) << "the grown table comes in the size-query form";
}

TEST_F(DiagnosticRecords, TheSingleTransferEndsAtTwoZeroEntries)
{
    open(VtProject::p3);
    // A single all-zero entry is valid and means die 0, plane 0, block 0. Only two in a row end
    // the table, so the entry after it must still be found.
    drive->content.factory_bbt = {{0, 0, 0, 0}, {9, 1, 0, 7}};
    const Value factory = session->read_factory_bbt();
    // The nesting is die, then plane, then the list of blocks. The pda, 9 in the second entry,
    // does not appear.
    EXPECT_EQ(factory, Value(Record{{0, Record{{0, Value::list({0})}}}, {1, Record{{0, Value::list({7})}}}}));
    const auto reads = commands_of(*drive, NVME_VU_GET_BBT);
    ASSERT_EQ(reads.size(), 1u);
    // 65536 bytes hold 4096 entries of 16 bytes, fetched without any size or count query before.
    EXPECT_EQ(reads[0].length, 65536u);
    EXPECT_EQ(reads[0].sub, vt::BBT_FACTORY);

    std::vector<vt::BAD_BLOCK_INFO> full(vt::BBT_SINGLE_TRANSFER_ENTRIES, vt::BAD_BLOCK_INFO{0, 1, 1, 1});
    EXPECT_EQ(vt::single_transfer_entries(full).size(), 4095u) << "the last entry is never taken";
}

TEST_F(DiagnosticRecords, NestedTablesKeepTheOrderOfFirstAppearance)
{
    // Die 2 comes first because it is seen first, and within it plane 1 comes before plane 0. The
    // last entry joins the existing list of die 2, plane 1, giving 5, 4: blocks are not sorted
    // either.
    const Record nested = vt::nest_bad_blocks({{0, 2, 1, 5}, {0, 0, 0, 3}, {0, 2, 0, 9}, {0, 2, 1, 4}});
    EXPECT_EQ(nested, (Record{{2, Record{{1, Value::list({5, 4})}, {0, Value::list({9})}}},
                              {0, Record{{0, Value::list({3})}}}}));
}

TEST_F(DiagnosticRecords, PecTablePerProject)
{
    open(VtProject::p4);
    const Value p4 = session->read_pec_table();
    ASSERT_EQ(p4.size(), 65u);
    EXPECT_EQ(p4.item(0).as_record(),
              (Record{{"slc_pec", 20}, {"xlc_pec", 100}, {"vpec", 110}, {"pool", 1}, {"type", 0}}));
    // As in the bad-block tables, the end entry is part of the list: 64 real entries and this one.
    EXPECT_EQ(p4.item(64).at("slc_pec"), Value(0xFFFFFFFFu));
    const vt::PEC_OVERVIEW overview = session->read_pec_overview();
    EXPECT_EQ(overview.data_avg_vpec, 134u);
    // The overview uses the same command as the table and differs by sub-command 1.
    EXPECT_TRUE(commands_of(*drive, NVME_VU_GET_P4_PEC).back().is(NVME_VU_GET_P4_PEC, 1));
    // With no entries and no end entry, the PEC table too becomes an empty text.
    drive->content.p4_pec_table.clear();
    drive->content.p4_end_entries = false;
    EXPECT_EQ(session->read_pec_table(), Value(""));

    open(VtProject::k8);
    const Value k8 = session->read_pec_table();
    ASSERT_EQ(k8.size(), 1024u);
    EXPECT_EQ(k8.item(51), Value(101));
    auto sent = vendor_commands(*drive);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].is(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0));
    EXPECT_TRUE(sent[1].is(NVME_VU_GET_K8_PEC, 0));
    EXPECT_EQ(sent[1].length, 4096u);

    open(VtProject::n7);
    // One block more than 2048 makes 2049 * 2 = 4098 bytes, just over a page, so the read must
    // grow to 8192.
    drive->content.geometry.block_number = 2049;
    // This becomes the count at index 2048. It does not fit in 16 bits, so 70000 - 65536 = 4464 is
    // read back.
    drive->content.pec_counts.push_back(70000);
    const Value n7 = session->read_pec_table();
    ASSERT_EQ(n7.size(), 2049u);
    EXPECT_EQ(n7.item(2048), Value(70000 & 0xFFFF)) << "u16 counts";
    sent = vendor_commands(*drive);
    ASSERT_EQ(sent.size(), 3u);
    // The order is fixed: the table's address, then the configuration, then the memory itself. The
    // last command carries the memory address in its lba field.
    EXPECT_TRUE(sent[0].is(NVME_VU_GET_PEC_ADDR, 0));
    EXPECT_TRUE(sent[1].is(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0));
    EXPECT_TRUE(sent[2].is(NVME_VU_READ_MEM, 0));
    EXPECT_EQ(sent[2].lba, 0x20080000u);
    EXPECT_EQ(sent[2].length, 8192u) << "2 B bytes rounded up to whole pages";
}

TEST_F(DiagnosticRecords, PecValuesAndARefusedMemoryAddress)
{
    open(VtProject::p3);
    EXPECT_EQ(session->get_max_pec_value(), 149);
    EXPECT_EQ(session->get_min_pec_value(), 100);
    EXPECT_EQ(session->get_average_pec_value(), 124);
    std::vector<int> subs;
    for (const auto& command : commands_of(*drive, NVME_VU_GET_PEC_VALUE)) {
        subs.push_back(command.sub);
    }
    // Maximum, minimum and average have the sub-commands 1, 7 and 2, listed here in the order of
    // the calls above.
    EXPECT_EQ(subs, (std::vector<int>{1, 7, 2}));
    // The fault hits only the memory read, so the queries before it still succeed. The refusal
    // must reach the caller as an error and not as an empty table.
    drive->faults().add(emulator::Fault(emulator::FaultKind::nvme_status, 0x4002,
                                        emulator::vendor_feature_is(vendor_feature(NVME_VU_READ_MEM, 0))));
    EXPECT_THROW(session->read_pec_table(), report_driver_error);
}

TEST_F(DiagnosticRecords, PanicLogsAreReadInChunksOfAtMost64KiB)
{
    struct Case {
        std::size_t size;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> chunks;  // lba, length
    };
    // Lengths are rounded up to whole 4096-byte pages, so 5000 becomes 8192. For 70000 the first
    // chunk takes 65536 and the remaining 4464 again need 8192, at address 65536 / 512 = 128. An
    // exact 65536 must not cause an empty second chunk.
    const Case cases[] = {
        {5000, {{0, 8192}}},
        {70000, {{0, 65536}, {128, 8192}}},
        {65536, {{0, 65536}}},
    };
    const std::string text = "ASSERT nand.c:77\n";
    for (const Case& c : cases) {
        // Opening anew for each case starts with an empty capture, so the number of reads belongs
        // to this size alone.
        open(VtProject::n7);
        drive->content.panic_log = emulator::vt_panic_log_image(text, c.size);
        EXPECT_EQ(session->read_panic_log(), text);
        const auto reads = commands_of(*drive, NVME_VU_PANIC_INFO);
        // One more than the chunks, for the size query that comes first with sub-command 0.
        ASSERT_EQ(reads.size(), c.chunks.size() + 1) << c.size;
        EXPECT_EQ(reads[0].sub, 0);
        EXPECT_EQ(reads[0].length, 4096u);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(reads[i + 1].sub, 1);
            EXPECT_EQ(reads[i + 1].lba, c.chunks[i].first) << c.size;
            EXPECT_EQ(reads[i + 1].length, c.chunks[i].second) << c.size;
        }
    }
}

TEST_F(DiagnosticRecords, AUserSessionAnswersNothingWithoutAPanicText)
{
    open(VtProject::p3);
    drive->content.panic_log.clear();
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
    EXPECT_EQ(commands_of(*drive, NVME_VU_PANIC_INFO).size(), 1u) << "no chunk after a size of 0";
    // Here a log does exist but holds no text. The result is the same as for a size of 0, so a
    // caller cannot tell the two apart.
    drive->content.panic_log = emulator::vt_panic_log_image(std::nullopt);
    EXPECT_EQ(session->read_panic_log(), std::nullopt);
}

TEST_F(DiagnosticRecords, PanicSectionsOutsideTheLogFail)
{
    open(VtProject::p3);
    drive->content.panic_log = emulator::vt_panic_log_image("text");
    emulator::move_panic_sections_outside(drive->content.panic_log);
    EXPECT_THROW(session->read_panic_log(), panic_log_error);
    // The first helper has changed the image in place, so a new one is built. The second failure
    // then comes from the text's position alone and not from the displaced sections.
    drive->content.panic_log = emulator::vt_panic_log_image("text");
    emulator::move_panic_text_outside(drive->content.panic_log);
    EXPECT_THROW(session->read_panic_log(), panic_log_error);
}
