/*
 * Checks the archive writer against results built separately with the JSON library and OpenSSL.
 * Records come from sample_record and are written into a QTemporaryDir. The overload that takes
 * the journal from the record is checked by opening the file and comparing plain text; the one fed
 * from a JournalSpool is compared byte for byte with sealed_whole. The remaining tests pin the key
 * order, the path, the replacement of an old archive and the failures.
 */
#include "archive_oracle.h"

#include "disk/analysis/analysis_archive.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>

using namespace ondrel;
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

AesKey256 test_key()
{
    // Gives 3, 10, 17 and so on; for 32 bytes the last is 31 * 7 + 3 = 220, so nothing wraps and
    // no two bytes are equal.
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
    // A negative value lets mktime work out whether summer time applies. Noon keeps a shift of an
    // hour from moving the time into another day.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

ordered_json sample_record(const std::string& journal)
{
    // The order of assignments matters, since ordered_json keeps keys as inserted. Overwriting
    // "info" after the loop changes its value but not its place ahead of the other jobs.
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
    // The third argument escapes non-ASCII. The default error handler throws on ill-formed UTF-8,
    // so this helper suits only records with valid text; sealed_whole handles the rest.
    std::string text = record.dump(-1, ' ', true);
    // Text that already fills its blocks gets a whole block more: 32 bytes take 16 blanks, 30 take
    // 2.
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
    // The slash in the serial number becomes an underscore, so the name stays one path component
    // and adds no folder.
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
        // Pieces are at most 3 bytes long, so the journal ends up at most 2 bytes over the size
        // asked for. Escaping then makes the JSON text longer still.
        while (journal.size() < size)
            journal += pieces[random() % 9];
        const ordered_json record = sample_record(journal);
        // The path is the same in each round: the first write has to create the folders, the later
        // ones replace the previous archive.
        const fs::path path = fs::path(folder.path().toStdString()) / "analyze" / "VDA-2024-03-05" / "SN-01.vda";
        write_analysis_archive(path, record, test_key());

        const std::string plain = open_with_openssl(path, test_key());
        EXPECT_EQ(plain, expected_plain(record)) << "journal of " << size << " bytes";
        // The parser skips trailing whitespace, which is why blanks can serve as padding without
        // being removed first.
        EXPECT_EQ(ordered_json::parse(plain), record);
    }
}

TEST(AnalysisArchive, ReplacesAnExistingArchiveWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir folder;
    const fs::path path = fs::path(folder.path().toStdString()) / "SN-01.vda";
    // The first archive is far longer than the second, so old bytes left past the new end would
    // show up in the comparison.
    write_analysis_archive(path, sample_record(std::string(100000, 'a')), test_key());
    const ordered_json second = sample_record("short");
    write_analysis_archive(path, second, test_key());

    EXPECT_EQ(open_with_openssl(path, test_key()), expected_plain(second));
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // umask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0644; a file left at 0600, as mkstemp creates it, would not match.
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
    // Without write permission the folder takes no new entries, yet a file already in it could
    // still be opened and overwritten. The expected exception therefore also shows that the writer
    // does not write in place.
    fs::permissions(day, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the second write is skipped there and the last
    // check just finds the first archive.
    if (::geteuid() != 0) {
        EXPECT_THROW(write_analysis_archive(day / "S.vda", sample_record("second"), test_key()), std::system_error);
    }
    // Write permission has to return before the test ends, or QTemporaryDir could not delete the
    // archive inside.
    fs::permissions(day, fs::perms::owner_all);
    EXPECT_EQ(open_with_openssl(day / "S.vda", test_key()), expected_plain(first));
}

namespace {

// The sealed file of a record as the JSON library and OpenSSL make it whole: compact JSON with
// non-ASCII escaped and ill-formed UTF-8 replaced, padded with 1 to 16 blanks, AES-256-ECB.
std::string sealed_whole(const ordered_json& record, const AesKey256& key)
{
    std::string text = record.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    text.append(16 - text.size() % 16, ' ');
    // ECB takes no initialization vector, so equal text and key give equal bytes and whole files
    // can be compared.
    return openssl_ecb_encrypt(text, key);
}

// A spool holding `journal`, appended in pieces of random lengths up to 100000 bytes.
std::unique_ptr<JournalSpool> spool_of(const fs::path& folder, const std::string& journal, std::mt19937& random)
{
    auto spool = std::make_unique<JournalSpool>(folder);
    for (std::size_t at = 0; at < journal.size();) {
        // The draw is 1 to 100000, capped by what remains, so each round advances and the last
        // piece ends exactly at the journal's end. A cut may fall inside a UTF-8 sequence. An
        // empty journal appends nothing.
        const std::size_t length = std::min<std::size_t>(random() % 100000 + 1, journal.size() - at);
        spool->append(std::string_view(journal).substr(at, length));
        at += length;
    }
    return spool;
}

}  // namespace

TEST(AnalysisArchive, StreamedFromTheSpoolItHoldsTheBytesOfTheWholeRecordSealed)
{
    QTemporaryDir folder;
    const fs::path root = fs::path(folder.path().toStdString()) / "analyze";
    const fs::path path = root / "VDA-2024-03-05" / "SN-01.vda";
    std::mt19937 random(30);

    // A journal of a few lines; the record's own journal text is left out for the spool's.
    const std::string lines = "[0:1Ah] power on\n[0:2h] caf\xc3\xa9 \"event\"\t\\ 7\n";
    ordered_json record = sample_record("left out");
    // The temporary unique_ptr lives until the end of the full expression, so the spool outlasts
    // the write and is destroyed right after it.
    write_analysis_archive(path, record, *spool_of(root, lines, random), test_key());
    // Set only after the write, so the expected file holds the spool's text; "left out" appearing
    // in the archive would break the match.
    record[JOURNAL_KEY]["info"] = lines;
    EXPECT_EQ(file_bytes(path), sealed_whole(record, test_key())) << "fixture";

    // Journals of many read pieces (32 KiB), around the sealing chunks (1 MiB), of valid and
    // ill-formed UTF-8, cut anywhere when they were appended.
    static const char* const parts[] = {
        "abc",  "\n",   "\"",           "\\",           "\x01", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\xc3", "\x80", "\xf0\x9f\x98", "\xed\xa0\x80", "\xff", " "};
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(1 << 20) - 2},
                                   std::size_t{(1 << 20) + 1}, std::size_t{5 << 19}}) {
        std::string journal;
        // Neighbouring parts can join into valid characters: "\xc3" followed by "\x80" is one
        // two-byte character, while either alone is ill-formed. "\xed\xa0\x80" encodes a
        // surrogate, which UTF-8 forbids.
        while (journal.size() < size)
            journal += parts[random() % (sizeof parts / sizeof *parts)];
        ordered_json streamed = sample_record("");
        write_analysis_archive(path, streamed, *spool_of(root, journal, random), test_key());
        streamed[JOURNAL_KEY]["info"] = journal;
        EXPECT_EQ(file_bytes(path), sealed_whole(streamed, test_key())) << "journal of " << journal.size() << " bytes";
    }
    // The spools were given this same folder, so a file they left behind would raise the count
    // above 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "only the day's folder";
}

TEST(AnalysisArchive, ARecordWithoutJournalAnswerIsRefusedBeforeAnyFile)
{
    QTemporaryDir folder;
    const fs::path root = fs::path(folder.path().toStdString()) / "analyze";
    const JournalSpool spool(root);
    ordered_json record = sample_record("");
    record.erase(JOURNAL_KEY);
    EXPECT_THROW(write_analysis_archive(root / "day" / "S.vda", record, spool, test_key()), std::invalid_argument);
    // The missing folder shows that the record is checked before directories are created, not just
    // before the archive is written.
    EXPECT_FALSE(fs::exists(root / "day"));
}
