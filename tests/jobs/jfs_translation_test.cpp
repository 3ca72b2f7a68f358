/*
 * Checks how JFS log text is split into lines, how the hexadecimal time field of a line becomes
 * decimal, and how a whole file is translated. file_stitching works through a file in batches and
 * reports percentages, and its result must equal that of translate_text on the same text in
 * memory.
 */
#include "disk/jobs/jfs_translation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ondrel;

TEST(JfsTranslation, LinesAreTranslatedByTheirFirstTimeField)
{
    // The first field of the form [number:hex h] decides. Its hex text is replaced wherever it
    // occurs in the line, so "code 1Ah" becomes "code 26", while a later field with another value,
    // [1:10h], stays. Twenty F digits give 2^80 - 1, so the conversion must not be limited to 64
    // bits.
    const std::pair<std::string, std::string> cases[] = {
        {"[0:1Ah] code 1Ah\n", "[0:26] code 26\n"},
        {"no field here\n", "no field here\n"},
        {"[3:ffh] [1:10h] ffh\n", "[3:255] [1:10h] 255\n"},
        {"[0:FFFFFFFFFFFFFFFFFFFFh]", "[0:1208925819614629174706175]"},
        {"[x:1Ah]\n", "[x:1Ah]\n"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(translate_line(line), expected) << line;
    }
    // Once the part before the colon is a number, a value that is not plain hex is an error,
    // unlike [x:1Ah], which passes through unchanged.
    EXPECT_THROW(translate_line("[0:1_Ah]"), translation_error);
    EXPECT_THROW(translate_line("[0:xyzh]"), translation_error);
}

TEST(JfsTranslation, TextModeLineSplitting)
{
    // The three kinds of line end become "\n", and a last line without an end stays without one.
    EXPECT_EQ(split_lines("a\r\nb\rc\nd"), (std::vector<std::string>{"a\n", "b\n", "c\n", "d"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(JfsTranslation, FileStitchingWritesInBatchesOf1000Lines)
{
    const auto folder = std::filesystem::temp_directory_path() / "ondrel-stitching-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream raw(folder / "raw.txt");
    for (int i = 0; i < 2500; ++i) {
        raw << "[0:" << std::hex << i << "h] line\n";
    }
    // Flushes the lines to disk before the file is read back.
    raw.close();
    std::vector<int> progress;
    file_stitching(folder / "raw.txt", folder / "out.txt", [&](int percent) { progress.push_back(percent); });
    // One report per batch of 1000, 1000 and 500 lines, on the last tenth of the scale: 90 + 10 x
    // 1000 / 2500 = 94, then 98, then 100.
    EXPECT_EQ(progress, (std::vector<int>{94, 98, 100}));
    std::ifstream out(folder / "out.txt");
    std::stringstream text;
    text << out.rdbuf();
    EXPECT_EQ(split_lines(text.str()).size(), 2500u);
    EXPECT_EQ(split_lines(text.str())[2499], "[0:2499] line\n");

    std::ofstream(folder / "empty.txt").close();
    progress.clear();
    file_stitching(folder / "empty.txt", folder / "none.txt", [&](int percent) { progress.push_back(percent); });
    // An empty input gives no report and does not create the output file.
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "none.txt"));
    std::filesystem::remove_all(folder);
}

TEST(FileStitching, StreamsWithTheSameLineEndsAsTheTextInMemory)
{
    const auto folder = std::filesystem::temp_directory_path() / "ondrel-stitch-ends";
    std::filesystem::create_directories(folder);
    // Every kind of line end, and a "\r\n" cut by each of the reader's 64 KiB buffers.
    std::string text;
    // The last one counts as two line ends, "\r" and then "\r\n".
    const char* const ends[] = {"\n", "\r\n", "\r", "\r\r\n"};
    for (int line = 0; text.size() < 300000; ++line) {
        text += "[0:" + std::to_string(line % 97) + "Ah] entry " + std::to_string(line) + ends[line % 4];
    }
    for (std::size_t boundary = 65536; boundary < text.size(); boundary += 65536) {
        // Puts "\r" on the last byte before the boundary and "\n" on the first byte after it.
        // Going upwards keeps the earlier pairs in place, as an insertion shifts only what
        // follows.
        text.insert(boundary - 1, "\r\n");
    }
    text += "[1:FFh] last line without an end";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read. Binary mode keeps the line ends as they are.
    std::ofstream(folder / "raw.txt", std::ios::binary) << text;
    std::filesystem::remove(folder / "out.txt");
    file_stitching(folder / "raw.txt", folder / "out.txt", [](int) {});
    std::ifstream out(folder / "out.txt", std::ios::binary);
    std::stringstream written;
    written << out.rdbuf();
    EXPECT_EQ(written.str(), translate_text(text));
    std::filesystem::remove_all(folder);
}
