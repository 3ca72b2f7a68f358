/*
 * Checks two parsers that turn a fixed-size build-info answer into a Record. One searches for
 * starred labels in text at a fixed offset; the other follows a header at the front that gives the
 * payload's offset and size. The helpers labelled() and structured() build such answers in memory,
 * so no drive takes part. Each test then looks at the resulting keys and values, or at the kind of
 * error: build_info_error for missing labels or a bad layout, text_decode_error for bytes that are
 * not valid text.
 */
#include "disk/projects/nvme_family/vt_build_info.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/standard/text_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace ondrel;
using namespace ondrel::vt;

namespace {

// The text starts at BUILD_INFO_TEXT_OFFSET and everything around it stays zero. The copy has no
// bounds check, so a test text must fit between that offset and the end of the answer.
Bytes labelled(const std::string& text)
{
    Bytes answer(BUILD_INFO_SIZE, 0);
    std::copy(text.begin(), text.end(), answer.begin() + BUILD_INFO_TEXT_OFFSET);
    return answer;
}

// A size of UINT32_MAX means "use the payload's real length", so that value itself cannot be
// announced. Any other offset or size goes into the header as given, even when it contradicts the
// payload, which is how the out-of-range cases are made.
Bytes structured(const std::string& payload, std::uint32_t offset = sizeof(NVME_DRIVE_INFO_T),
                 std::uint32_t size = UINT32_MAX)
{
    NVME_DRIVE_INFO_T header{};
    header.headerSize = offset;
    header.payloadSize = size == UINT32_MAX ? static_cast<std::uint32_t>(payload.size()) : size;
    Bytes answer(BUILD_INFO_SIZE, 0);
    std::memcpy(answer.data(), &header, sizeof header);
    // A payload that would run past the end is left out, so a test can announce an impossible
    // offset such as 4097 without writing outside the buffer.
    if (offset + payload.size() <= answer.size()) {
        std::copy(payload.begin(), payload.end(), answer.begin() + offset);
    }
    return answer;
}

// Firmware type and configuration ID are left out on purpose: each test appends its own, and
// COMMON alone must be refused. The final newline lets the appended label start on a new line.
const std::string COMMON =
    "* Firmware Name: p4\n* Firmware Version: P4A10B05\n* Compiling Date: 2026-01-02\n"
    "* Branch Name: rel\n* Branch Hash: abc\n* Branch Commit: fix\n";

}  // namespace

TEST(LabelledBuildInfo, UserFirmwareAddsItsLoaderKeysInOrder)
{
    // The blanks around "user" must go, and the closing row of stars must end the last value,
    // leaving "LC1".
    const Record record =
        parse_labelled_build_info(labelled("****\n" + COMMON +
                                           "* Firmware Type:  user \n* Configuration ID: CFG1\n"
                                           "* Loader Version: L1\n* Loader Configuration ID: LC1\n****"),
                                  OtherFirmwareType::adds_nothing);
    const Record expected{{"firmware name", "p4"},          {"firmware type", "user"}, {"firmware version", "P4A10B05"},
                          {"compiling date", "2026-01-02"}, {"branch name", "rel"},    {"branch hash", "abc"},
                          {"branch commit", "fix"},         {"config", "CFG1"},        {"loader version", "L1"},
                          {"loader configuration", "LC1"}};
    EXPECT_EQ(record, expected);
}

TEST(LabelledBuildInfo, TheFirstConfigurationIdWinsWhereverItStands)
{
    // "Configuration ID:" is also the tail of "Loader Configuration ID:". With the loader line
    // first, a search for the shorter label hits that line, so "config" becomes LC1 and not CFG1.
    const Record record = parse_labelled_build_info(
        labelled(COMMON + "* Firmware Type: user\n* Loader Configuration ID: LC1\n* Configuration ID: CFG1\n"
                          "* Loader Version: L1\n"),
        OtherFirmwareType::adds_nothing);
    EXPECT_EQ(record.at("config").as_text(), "LC1");
}

TEST(LabelledBuildInfo, AValueEndsAtTheNextStarredLineOrTheNextSameLabel)
{
    // A line break alone does not end a value. The indented second line belongs to it, and only
    // the break before "* end" closes it.
    const Record record =
        parse_labelled_build_info(labelled(COMMON + "* Firmware Type: other\n* Configuration ID: two\n  lines\n* end"),
                                  OtherFirmwareType::adds_nothing);
    EXPECT_EQ(record.at("config").as_text(), "two\n  lines");
    const Record repeated = parse_labelled_build_info(
        labelled(COMMON + "* Configuration ID: A Configuration ID: B\n* Firmware Type: other"),
        OtherFirmwareType::adds_nothing);
    EXPECT_EQ(repeated.at("config").as_text(), "A");
    // Six common keys, the firmware type and "config" make eight.
    EXPECT_EQ(repeated.size(), 8u) << "another firmware type adds nothing in a user session";
}

TEST(LabelledBuildInfo, EveryLineBreakBeforeAStarEndsAValue)
{
    std::string cr_only = COMMON +
                          "* Firmware Type: user\n* Configuration ID: CFG1\n* Loader Version: L1\n"
                          "* Loader Configuration ID: LC1\n";
    // COMMON is converted too, so the whole text has no newline left and each value depends on the
    // carriage return being seen as a line break.
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    const Record record = parse_labelled_build_info(labelled(cr_only), OtherFirmwareType::adds_nothing);
    EXPECT_EQ(record.at("firmware name").as_text(), "p4");
    EXPECT_EQ(record.at("config").as_text(), "CFG1");
    EXPECT_EQ(record.at("loader configuration").as_text(), "LC1");
    for (const char* boundary : {"\r\n", "\x0b", "\xE2\x80\xA8"}) {
        // If a boundary were not recognised, the type would run on and read "other" followed by
        // the whole configuration line.
        const Record other =
            parse_labelled_build_info(labelled(COMMON + "* Firmware Type: other" + boundary + "* Configuration ID: C"),
                                      OtherFirmwareType::adds_nothing);
        EXPECT_EQ(other.at("firmware type").as_text(), "other") << boundary;
    }
}

TEST(StructuredBuildInfo, TabsAreBlanksAsInTheSataFamily)
{
    // Tabs are dropped both after the stars and after a label's colon. Two stars are enough to
    // mark the branch line.
    const Record record = parse_structured_build_info(structured("**\tmain\n* Version:\tdebug\n"));
    EXPECT_EQ(record.at("firmware branch").as_text(), "main");
    EXPECT_EQ(record.at("firmware type").as_text(), "debug");
}

TEST(LabelledBuildInfo, LoaderFirmwareReportsItsUserFirmwareWhenItHasOne)
{
    const std::string loader = COMMON + "* Firmware Type: loader\n* Configuration ID: LC\n";
    const Record with_user = parse_labelled_build_info(
        labelled(loader + "* User Version: U2\n* User Configuration ID: UC\n"), OtherFirmwareType::adds_nothing);
    EXPECT_EQ(with_user.at("user version").as_text(), "U2");
    EXPECT_EQ(with_user.at("user configuration").as_text(), "UC");
    // Absent user labels are no error here: both keys stay in the record with empty text. Missing
    // loader labels of user firmware, in contrast, make the parser throw.
    const Record without = parse_labelled_build_info(labelled(loader), OtherFirmwareType::adds_nothing);
    EXPECT_EQ(without.at("user version").as_text(), "");
    EXPECT_EQ(without.at("user configuration").as_text(), "");
}

TEST(LabelledBuildInfo, TheLoaderSessionAddsEmptyLoaderKeysForOtherTypes)
{
    // The second argument decides what a type that is neither user nor loader gets: here both
    // loader keys are present but empty, while adds_nothing leaves them out.
    const Record record =
        parse_labelled_build_info(labelled(COMMON + "* Firmware Type: factory\n* Configuration ID: C\n"),
                                  OtherFirmwareType::adds_empty_loader_keys);
    EXPECT_EQ(record.at("loader version").as_text(), "");
    EXPECT_EQ(record.at("loader configuration").as_text(), "");
}

TEST(LabelledBuildInfo, MissingLabelsAndInvalidTextFail)
{
    EXPECT_THROW(parse_labelled_build_info(labelled(COMMON), OtherFirmwareType::adds_nothing), build_info_error);
    EXPECT_THROW(parse_labelled_build_info(labelled(COMMON + "* Firmware Type: user\n* Configuration ID: C\n"),
                                           OtherFirmwareType::adds_nothing),
                 build_info_error)
        << "user firmware without its loader labels";
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it. Type and configuration ID
    // are present, so the failure can only come from decoding.
    EXPECT_THROW(parse_labelled_build_info(labelled(COMMON + "\xC3(* Firmware Type: x\n* Configuration ID: C"),
                                           OtherFirmwareType::adds_nothing),
                 text_decode_error);
}

TEST(StructuredBuildInfo, BranchTypeAndCompileTimeFromTheLines)
{
    // Blanks before a value are dropped but the one after "main_p3" is kept. The later Version
    // line replaces the earlier one, so the type is "release", unlike the labelled form, where the
    // first configuration ID wins. The line "other" matches nothing and is skipped.
    const Record record = parse_structured_build_info(
        structured("*** main_p3 \r\n* Version: debug\n* Compiling time:   2026-02-03\nother\n* Version: release"));
    const Record expected{
        {"firmware branch", "main_p3 "}, {"firmware type", "release"}, {"firmware compile time", "2026-02-03"}};
    EXPECT_EQ(record, expected);
}

TEST(StructuredBuildInfo, ThePayloadMustLieInsideTheAnswer)
{
    EXPECT_TRUE(parse_structured_build_info(structured("")).empty());
    // The end of the payload is what counts: 4000 + 97 = 4097 is one byte too far, while 4000 + 96
    // = 4096 just fits. An offset of 4097 is refused even with a size of 0.
    EXPECT_THROW(parse_structured_build_info(structured("x", 4000, 97)), build_info_error);
    EXPECT_THROW(parse_structured_build_info(structured("x", 4097, 0)), build_info_error);
    EXPECT_NO_THROW(parse_structured_build_info(structured("x", 4000, 96)));
    EXPECT_THROW(parse_structured_build_info(structured("\xFF")), text_decode_error);
}

TEST(StructuredBuildInfo, LinesSplitAtEveryLineBoundary)
{
    // The literal is split after \x0b and \x0c because a hex escape takes in every hex digit that
    // follows, and "e" and "f" are such digits. "\r\n" counts as one break, and the break at the
    // end adds no empty tenth line.
    EXPECT_EQ(split_lines("a\nb\r\nc\rd\x0b"
                          "e\x0c"
                          "f\x1cg\xC2\x85h\xE2\x80\xA8i\n"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(split_lines("").empty());
}
