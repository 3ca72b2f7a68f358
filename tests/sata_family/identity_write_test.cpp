// Identity writes: field lengths, sub-commands and ATA string byte order.

#include "disk/projects/sata_family/sx_identity_write.h"
#include "sata_support.h"

#include <algorithm>
#include <cstring>

using namespace ondrel;
using emulator::SxProject;

namespace {
Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// An offset equal to the page size gives an empty range and so true; a larger one would form an
// iterator past the end.
bool zero_from(const Bytes& page, std::size_t offset)
{
    return std::all_of(page.begin() + static_cast<std::ptrdiff_t>(offset), page.end(),
                       [](std::uint8_t b) { return b == 0; });
}
}  // namespace

// Text is padded with spaces to the field width, then each byte pair inside the field is swapped.
// "ABC" becomes "ABC" plus five spaces, and the pairs "AB", "C " turn into "BA", " C". With nine
// characters in the 8-byte product version, four pairs are swapped and the "9" stays where it was.
TEST(IdentityPage, WordsAreSwappedWithinTheField)
{
    const struct {
        const char* target;
        std::string text;
        std::string expected;  // the start of the page; zeros follow
    } cases[] = {
        {"product version", "ABC", "BA C    "},
        {"product version", "12345678", "21436587"},
        {"product version", "123456789", "214365879"},  // kept whole, only the field is swapped
        {"serial number", "SN1", "NS 1" + std::string(16, ' ')},
        {"model name", "VELTRANE", "EVTLAREN" + std::string(32, ' ')},
        {"product version", "\xC3\xA9", "\xA9\xC3" + std::string(7, ' ')},  // padded by characters: 9 bytes
    };
    for (const auto& c : cases) {
        const Bytes page = sx::identity_page(sx::identity_field(c.target), c.text);
        // Fatal on purpose: the iterator arithmetic below needs a page at least as long as the
        // expected text.
        ASSERT_EQ(page.size(), 512u);
        EXPECT_EQ(Bytes(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(c.expected.size())),
                  bytes_of(c.expected))
            << c.target << " '" << c.text << "'";
        // Together with the comparison above this covers all 512 bytes, so stray data behind the
        // field would show up.
        EXPECT_TRUE(zero_from(page, c.expected.size())) << c.target << " '" << c.text << "'";
    }
}

TEST(IdentityPage, TargetsAndLimits)
{
    EXPECT_EQ(sx::identity_field("serial number").sub_command, 2);
    EXPECT_EQ(sx::identity_field("model name").sub_command, 1);
    EXPECT_EQ(sx::identity_field("product version").sub_command, 0);
    try {
        sx::identity_field("firmware version");
        ADD_FAILURE() << "unknown target accepted";
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(invaild parameter)");
    }
    // The limit is the page and not the field: 512 characters pass although the model name field
    // is only 40 bytes wide, and one more is refused.
    EXPECT_NO_THROW(sx::identity_page(sx::identity_field("model name"), std::string(512, 'x')));
    EXPECT_THROW(sx::identity_page(sx::identity_field("model name"), std::string(513, 'x')), report_tool_error)
        << "the page is 512 bytes";
}

class IdentityWrite : public SataFamilyTest {};

// Writes the three fields, then reads them back through IDENTIFY, so the swap made on writing and
// the one undone on reading must agree.
TEST_F(IdentityWrite, TheDriveReportsTheWrittenFields)
{
    const auto drive = add_drive(SxProject::s5);
    {
        const auto session = open_user();
        drive->clear_captured();
        session->write_identify("product version", "P2.0.1");
        session->write_identify("model name", "VELTRANE SATA SSD S5 4TB");
        session->write_identify("serial number", "SX5NEW0001");
        // An unknown target has to fail before anything is sent: the exact list below holds just
        // the three accepted writes, with sub-commands 0, 1 and 2.
        EXPECT_THROW(session->write_identify("capacity", "1"), report_tool_error);
        EXPECT_EQ(operations(*drive), (std::vector<VendorCommand>{{ATA_VU_SET_DEVICE_INFO, 0, 0, 512},
                                                                  {ATA_VU_SET_DEVICE_INFO, 1, 0, 512},
                                                                  {ATA_VU_SET_DEVICE_INFO, 2, 0, 512}}));
        const Record identify = session->read_identify();
        EXPECT_EQ(identify.at("product version").as_text(), "P2.0.1");
        EXPECT_EQ(identify.at("model name").as_text(), "VELTRANE SATA SSD S5 4TB");
        EXPECT_EQ(identify.at("serial number").as_text(), "SX5NEW0001");
    }
    // Reading back alone would not notice a swap missing on both sides, so the raw page is checked
    // too. "P2.0.1" is padded to eight bytes and its pairs "P2", ".0", ".1" are stored as "2P",
    // "0.", "1.".
    const Bytes& page = drive->history.identity_writes.at(0).second;
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 8), bytes_of("2P0.1.  "));
}
