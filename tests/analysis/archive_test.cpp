#include "archive_oracle.h"

#include "disk/analysis/analysis_archive.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>

using namespace ondrel;
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

AesKey256 test_key()
{
    AesKey256 key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return key;
}

std::chrono::system_clock::time_point local_noon(int year, int month, int day)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

ordered_json sample_record(const std::string& journal)
{
    ordered_json record = start_analysis_record("SN-01", "Tool-1.4.0.0");
    for (const char* job : COLLECTION_JOBS)
        record[job] = analysis_answer(-2, "Unsupported instruction!");
    record["info"] = analysis_answer(0, "{'serial number': 'SN-01', 'model name': 'M\xc3\xa9'}");
    record[JOURNAL_KEY] = analysis_answer(0, journal);
    return record;
}

// What the file must hold: compact JSON, non-ASCII escaped, padded with 1 to 16 blanks.
std::string expected_plain(const ordered_json& record)
{
    std::string text = record.dump(-1, ' ', true);
    text.append(16 - text.size() % 16, ' ');
    return text;
}

}  // namespace

TEST(AnalysisArchive, StartsWithVersionSerialAndToolThenJobsInOrder)
{
    const ordered_json record = sample_record("line\n");
    std::vector<std::string> keys;
    for (const auto& item : record.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "serial number", "analyzed tool", "info", "smart", "bbt",
                                              "pec", "unecc", "die", "events", "panic", "vpd", "ftl", "spb", "jfs"}));
    EXPECT_EQ(record["version"], "0.0.1");
    EXPECT_EQ(record["info"].dump(-1, ' ', true),
              R"({"error":0,"info":"{'serial number': 'SN-01', 'model name': 'M\u00e9'}"})");
}

TEST(AnalysisArchive, PathIsTheDaysFolderAndTheSerialNumber)
{
    const auto day = local_noon(2024, 3, 5);
    EXPECT_EQ(archive_folder("", day), fs::path("analyze/VDA-2024-03-05"));
    EXPECT_EQ(archive_path("/w", "SN-01", day), fs::path("/w/analyze/VDA-2024-03-05/SN-01.vda"));
    EXPECT_EQ(archive_path("", "A/B", day), fs::path("analyze/VDA-2024-03-05/A_B.vda"));
}

TEST(AnalysisArchive, SealedFileOpensToTheEscapedPaddedJson)
{
    QTemporaryDir folder;
    // Journals of many sizes, so the padding and the chunk boundaries of the writer fall everywhere.
    std::mt19937 random(7);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                   std::size_t{(1 << 20) - 100}, std::size_t{(1 << 20) + 3}, std::size_t{3 << 20}}) {
        static const char* const pieces[] = {" ", "abc", "\n", "\t", "\"", "\\", "\x01", "\xc3\xa9", "\xe2\x82\xac"};
        std::string journal;
        while (journal.size() < size)
            journal += pieces[random() % 9];
        const ordered_json record = sample_record(journal);
        const fs::path path = fs::path(folder.path().toStdString()) / "analyze" / "VDA-2024-03-05" / "SN-01.vda";
        write_analysis_archive(path, record, test_key());

        const std::string plain = open_with_openssl(path, test_key());
        EXPECT_EQ(plain, expected_plain(record)) << "journal of " << size << " bytes";
        EXPECT_EQ(ordered_json::parse(plain), record);
    }
}

TEST(AnalysisArchive, ReplacesAnExistingArchiveWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir folder;
    const fs::path path = fs::path(folder.path().toStdString()) / "SN-01.vda";
    write_analysis_archive(path, sample_record(std::string(100000, 'a')), test_key());
    const ordered_json second = sample_record("short");
    write_analysis_archive(path, second, test_key());

    EXPECT_EQ(open_with_openssl(path, test_key()), expected_plain(second));
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(AnalysisArchive, FailureToWriteNamesTheFileAndKeepsTheOldArchive)
{
    QTemporaryDir folder;
    const fs::path base(folder.path().toStdString());
    // The folder of the archive is a file: nothing can be created.
    {
        std::ofstream blocker(base / "analyze");
    }
    try {
        write_analysis_archive(base / "analyze" / "VDA-2024-03-05" / "S.vda", sample_record(""), test_key());
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("analyze"), std::string::npos) << error.what();
    }

    // A folder that refuses new files keeps the archive it has.
    const fs::path day = base / "day";
    fs::create_directories(day);
    const ordered_json first = sample_record("first");
    write_analysis_archive(day / "S.vda", first, test_key());
    fs::permissions(day, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_THROW(write_analysis_archive(day / "S.vda", sample_record("second"), test_key()), std::system_error);
    }
    fs::permissions(day, fs::perms::owner_all);
    EXPECT_EQ(open_with_openssl(day / "S.vda", test_key()), expected_plain(first));
}
