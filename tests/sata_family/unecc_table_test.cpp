// ECC and UNECC counts: the S5/S6 statistics text and the S4 word table.

#include "disk/projects/sata_family/sx_unecc.h"
#include "disk/standard/text_decoding.h"
#include "emulator/sata_family/sx_firmware_images.h"
#include "sata_support.h"

using namespace ondrel;
using emulator::SxProject;

namespace {
// The spacing between the columns matters: the same header with single spaces is refused in
// MalformedTextsFail.
const std::string HEADER = "Die    UNECC    ECC\n";
const std::string RULER = "--------------------\n";
}  // namespace

// A table row reads die, UNECC, ECC, but the result lists the ECC counts of the dies first and
// their UNECC counts after them. The rows 0 5 100 and 1 0 42 therefore become 100, 42, 5, 0.
TEST(UneccText, TableBetweenTheMarkerLines)
{
    // When a text holds two tables, the last one wins: the row 9 9 9 is dropped and 0 1 2 gives 2,
    // 1. Tabs, a carriage return and extra text after the third column are accepted there. A total
    // line before the header leaves no rows, which is an empty list and not an error.
    const struct {
        const char* name;
        std::string text;
        Value expected;
    } cases[] = {
        {"two dies", HEADER + RULER + "0    5    100\n1    0    42\nUNECC total count: 5\n",
         Value::list({100, 42, 5, 0})},
        {"the last header and total lines count",
         HEADER + RULER + "9 9 9\nUNECC total count: 9\n" + HEADER + RULER +
             "0\t1\t2  extra\r\nUNECC total count: 1\nECC total count: 2",
         Value::list({2, 1})},
        {"no dies", HEADER + RULER + "UNECC total count: 0\n", Value::list()},
        {"total line before the table", "UNECC total count: 0\n" + HEADER + RULER, Value::list()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sx::unecc_from_text(c.text), c.expected) << c.name;
    }
}

TEST(UneccText, MalformedTextsFail)
{
    // One bad row fails the whole text, with no partial result. A blank line inside the table
    // counts as a bad row, and counts must be decimal.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no header line", RULER + "0 5 100\nUNECC total count: 5\n"},
        {"no total line", HEADER + RULER + "0 5 100\n"},
        {"header with other spacing", "Die UNECC ECC\n" + RULER + "0 5 100\nUNECC total count: 5\n"},
        {"missing column", HEADER + RULER + "0 5\nUNECC total count: 5\n"},
        {"blank line in the table", HEADER + RULER + "0 5 100\n\nUNECC total count: 5\n"},
        {"not a number", HEADER + RULER + "0 five 100\nUNECC total count: 5\n"},
        {"hexadecimal", HEADER + RULER + "0 5 0x10\nUNECC total count: 5\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(sx::unecc_from_text(c.text), sx::unecc_table_error) << c.name;
    }
}

TEST(UneccWords, FirstTwoWordsPerDie)
{
    // Two words per die make 256 words enough for 128 dies; 129 dies would need 258 and are
    // refused.
    std::vector<std::uint64_t> words(256);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = i + 1;
    }
    // The largest 64-bit count has to come through without turning negative or losing digits.
    words[1] = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(sx::unecc_from_words(words, 2), Value::list({1, 0xFFFFFFFFFFFFFFFFull, 3, 4}));
    EXPECT_EQ(sx::unecc_from_words(words, 0), Value::list());
    EXPECT_EQ(sx::unecc_from_words(words, 128).size(), 256u);
    EXPECT_THROW(sx::unecc_from_words(words, 129), sx::unecc_table_error);
}

class UneccTable : public SataFamilyTest {};

TEST_F(UneccTable, TextTableOnS5AndS6)
{
    for (const SxProject project : {SxProject::s5, SxProject::s6}) {
        const auto drive = add_drive(project);
        drive->content.ecc = {100, 101, 102};
        drive->content.unecc = {0, 1, 2};
        // The drive of the second round is not /dev/sg0, so the node is looked up from the drive.
        const auto session = open_user(bay->node_of(*drive));
        drive->clear_captured();
        EXPECT_EQ(session->read_unecc_table(), Value::list({100, 101, 102, 0, 1, 2}));
        // The text is read in whole sectors, so the expected length is rounded up: 700 bytes would
        // give (700 + 511) / 512 * 512 = 1024. A one-sector read with sub 3 comes before the text
        // read with sub 4.
        const auto text_size = static_cast<unsigned>(emulator::sx_ecc_table_text(drive->content).size());
        EXPECT_EQ(operations(*drive),
                  (std::vector<VendorCommand>{{ATA_VU_TEST_DETAILS, 3, 0, 512},
                                              {ATA_VU_TEST_DETAILS, 4, 0, (text_size + 511) / 512 * 512}}));
    }
}

TEST_F(UneccTable, MalformedDriveTextsFail)
{
    const auto drive = add_drive(SxProject::s5);
    const auto session = open_user();
    drive->content.ecc_text = "Die UNECC ECC\n0 1 2\n";
    EXPECT_THROW(session->read_unecc_table(), sx::unecc_table_error);
    // The byte 0xFF cannot occur in UTF-8, so this text fails in decoding, with another error type
    // than a table that decodes but does not parse.
    drive->content.ecc_text = HEADER + RULER + "0 1 \xFF\nUNECC total count: 1\n";
    EXPECT_THROW(session->read_unecc_table(), text_decode_error);
    drive->content.ecc_text = std::string();
    EXPECT_THROW(session->read_unecc_table(), sx::unecc_table_error);
}

TEST_F(UneccTable, WordTableOnS4)
{
    const auto drive = add_drive(SxProject::s4);
    drive->content.ecc = {7, 8};
    drive->content.unecc = {1, 2};
    drive->content.configuration.die_number = 2;
    const auto session = open_user();
    drive->clear_captured();
    EXPECT_EQ(session->read_unecc_table(), Value::list({7, 8, 1, 2}));
    // The session reads the table first and then the device configuration, whose die number tells
    // how many words count.
    EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_UNECC_TABLE, 0, 0, 2048},
                                                              {ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 1024}}));
    // The 2048-byte table holds 256 words of 8 bytes, too few for 129 dies, so a die number from
    // the drive is checked against the table size.
    drive->content.configuration.die_number = 129;
    EXPECT_THROW(session->read_unecc_table(), sx::unecc_table_error);
}
