/*
 * Checks how a drive's raw answers become records. Input is either a structure filled by hand or a
 * literal parsed from text, and many results are rendered back to text, which pins the order of
 * entries, the type of their keys and the exact numbers in one comparison. Answers that cannot be
 * converted must throw answer_error, while empty texts give empty records.
 */
#include "disk/jobs/answer_records.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/parse.h"
#include "disk/record/render.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ondrel;

namespace {
Value literal(const std::string& text)
{
    return parse_record_text(text);
}
std::string text_of(const Record& record)
{
    return render_record_text(Value(record));
}
}  // namespace

TEST(AnswerRecords, NvmeSmartCountersAndTemperature)
{
    NVME_STANDARD_SMART_STRUCT smart{};
    smart.temperature = 300;
    // Two 64-bit halves, the low one first: 1 * 2^64 + 5 = 18446744073709551621, more than 64 bits
    // can hold.
    const std::uint64_t power_on[2] = {5, 1};
    std::memcpy(&smart.PowerOnHours, power_on, sizeof power_on);
    std::uint8_t warning = 0xFF;
    // The first byte holds the warning bits, of which the low five are kept: 0xFF becomes 0x1F.
    std::memcpy(&smart, &warning, 1);
    const Record record = nvme_standard_smart(smart);
    EXPECT_EQ(record.at("Temperature").as_int(), 27);
    EXPECT_EQ(record.at("Critical warning").as_int(), 0x1F);
    EXPECT_EQ(render_record_text(record.at("Power on hours")), "18446744073709551621");
    // The result is kelvin less 273, so 300 gave 27; a zero is not taken for a missing reading.
    smart.temperature = 0;
    EXPECT_EQ(nvme_standard_smart(smart).at("Temperature").as_int(), -273);
}

TEST(AnswerRecords, AtaSmartStopsAtTheFirstEmptySlot)
{
    ATA_SMART_ATTRI_DATA_STRUCT smart{};
    smart.smartAttriEntry[0].id = 9;
    // The low byte comes first, so these read as 0x060504030201 = 6618611909121.
    const std::uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(smart.smartAttriEntry[0].elementData.raw, raw, 6);
    smart.smartAttriEntry[1].id = 200;
    smart.smartAttriEntry[3].id = 194;  // after the empty third slot: not read
    EXPECT_EQ(text_of(ata_standard_smart(smart)),
              "{9: {'flag': 0, 'nominal': 0, 'worst': 0, 'raw': 6618611909121, 'desc': 'Power On Hours Count'}, "
              "200: {'flag': 0, 'nominal': 0, 'worst': 0, 'raw': 0, 'desc': 'Vendor specific'}}");
}

TEST(AnswerRecords, BadBlockMapsAndNewBlocks)
{
    EXPECT_EQ(text_of(bad_block_map(literal("[{'pda': 4294967295, 'die': 0, 'plane': 0, 'block': 1}]"))), "{}");
    EXPECT_EQ(text_of(bad_block_map(literal("''"))), "{}");
    // Blocks are grouped by die, then plane, in order of first appearance: die 1 stands before die
    // 0 and gathers 7 and 9. The entry whose pda is 4294967295 is left out.
    EXPECT_EQ(text_of(bad_block_map(literal("[{'pda': 1, 'die': 1, 'plane': 0, 'block': 7}, "
                                            "{'pda': 2, 'die': 0, 'plane': 1, 'block': 3}, "
                                            "{'pda': 3, 'die': 1, 'plane': 0, 'block': 9}, "
                                            "{'pda': 4294967295, 'die': 0, 'plane': 0, 'block': 0}]"))),
              "{1: {0: [7, 9]}, 0: {1: [3]}}");
    // Die 0 loses the factory block 3, and die 2, which the factory map lacks, is kept whole. A
    // die with nothing left disappears, hence the "{}" below.
    const Record total = literal("{0: {1: [7, 3, 9]}, 2: {0: [4]}}").as_record();
    const Record factory = literal("{0: {1: [3]}}").as_record();
    EXPECT_EQ(text_of(new_bad_blocks(total, factory)), "{0: {1: [7, 9]}, 2: {0: [4]}}");
    EXPECT_EQ(text_of(new_bad_blocks(factory, factory)), "{}");
}

TEST(AnswerRecords, P4PecTableNamesAndLimits)
{
    // The second entry is dropped for its slc_pec of 4294967295, whatever its pool and type say.
    EXPECT_EQ(text_of(p4_pec_table(literal("[{'slc_pec': 5, 'xlc_pec': 6, 'vpec': 7, 'pool': 2, 'type': 1}, "
                                           "{'slc_pec': 4294967295, 'xlc_pec': 0, 'vpec': 0, 'pool': 9, 'type': 9}]"))),
              "{'0': {'slc pec': 5, 'xlc pec': 6, 'vpec': 7, 'pool': 'Data', 'type': 'XLC SPB'}}");
    // An entry without that marker is not dropped quietly: pool 4 with type 0 throws.
    EXPECT_THROW(p4_pec_table(literal("[{'slc_pec': 1, 'xlc_pec': 0, 'vpec': 0, 'pool': 4, 'type': 0}]")),
                 answer_error);
}

TEST(AnswerRecords, EventsSortStablyByTimeStamp)
{
    const Record events = literal(
                              "{'event': [{'time stamp': 30, 'n': 'a'}, {'time stamp': 10, 'n': 'b'}, "
                              "{'time stamp': 20, 'n': 'c'}, {'time stamp': 10, 'n': 'd'}]}")
                              .as_record();
    EXPECT_EQ(text_of(sorted_events(events)),
              "{'event': [{'time stamp': 10, 'n': 'b'}, {'time stamp': 10, 'n': 'd'}, {'time stamp': 20, 'n': 'c'}, "
              "{'time stamp': 30, 'n': 'a'}]}");
    EXPECT_THROW(sorted_events(literal("{'event': [{'n': 1}]}").as_record()), answer_error);
    EXPECT_THROW(sorted_events(literal("{'other': []}").as_record()), answer_error);
}

TEST(AnswerRecords, EccUneccSplitAndDieList)
{
    // The first three counts are the ecc ones and the rest are unecc.
    EXPECT_EQ(text_of(ecc_unecc(literal("[1, 2, 3, 4, 5]"))), "{'ecc': [1, 2, 3], 'unecc': [4, 5]}");
    EXPECT_EQ(text_of(ecc_unecc(literal("''"))), "{'ecc': [], 'unecc': []}");
    EXPECT_EQ(text_of(die_list(literal("[{'chn': 0, 'dev': 1, 'lun': 2}]"))),
              "{'die': [{'Channel': 0, 'CE': 1, 'LUN': 2}]}");
    EXPECT_EQ(text_of(die_list(literal("''"))), "{'die': []}");
}

TEST(AnswerRecords, FtlPoolsMustFitTheRecord)
{
    vt::NVME_FTL_CONFIGURATION_INFO ftl{};
    ftl.MapBandBlockCount = 2;
    // Both pools lie one after the other from Reserved2: the map band takes 10 and 11, and the
    // cache band starts behind them at 12.
    ftl.CacheBandBlockCount = 1;
    const std::uint32_t words[3] = {10, 11, 12};
    std::memcpy(ftl.Reserved2, words, sizeof words);
    const Record record = ftl_record(ftl);
    EXPECT_EQ(render_record_text(record.at("Map Band Block Pool")), "[10, 11]");
    EXPECT_EQ(render_record_text(record.at("Cache Band Block Pool")), "[12]");
    // Now 2 + 767 = 769 entries are claimed, more than the record holds.
    ftl.CacheBandBlockCount = 767;
    EXPECT_THROW(ftl_record(ftl), answer_error);
}

TEST(AnswerRecords, BoardConfigText)
{
    // A carriage return comes out as the letter M, and the zero byte ends the text, so X, Y and Z
    // are dropped.
    const char raw[8] = {'C', 'F', '\r', 'G', '\0', 'X', 'Y', 'Z'};
    EXPECT_EQ(board_config_text(raw, 8), "CFMG");
    // With no zero byte the given length bounds the text, and the closing 0xFF is not part of it.
    const char full[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', static_cast<char>(0xFF)};
    EXPECT_EQ(board_config_text(full, 8), "ABCDEFG");
}
