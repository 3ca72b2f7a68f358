/*
 * Checks a log that keeps its whole text on disk as one padded, encrypted JSON string, in a folder
 * named after the day. The tests write lines through SealedLog, then either decrypt the file or
 * compare it byte for byte with an encryption computed independently. The fixture sets the clock
 * before a test creates its log, so the expected folder is known, and moving the clock moves the
 * log to another folder.
 */
#include "crypto_test_support.h"

#include "utils/disk_cipher.h"
#include "utils/log_files.h"
#include "utils/sealed_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace ondrel;
using namespace ondrel::test;

namespace {

class SealedLogTest : public ::testing::Test {
protected:
    SealedLogTest() { clock->set(local_noon(2024, 3, 5)); }

    std::filesystem::path day_folder(const std::string& date) const { return folder.path() / "log" / ("LOG-" + date); }

    // What a whole rewrite of `text` gives: the JSON string, padded, sealed (computed here with
    // the JSON library and OpenSSL directly).
    Bytes whole_rewrite(const std::string& text) const
    {
        // Indent -1 keeps the output on one line, and the last argument escapes non-ASCII
        // characters, so the plaintext is pure ASCII.
        const std::string literal = nlohmann::json(text).dump(-1, ' ', true);
        // ECB encrypts each 16-byte block on its own, so appending a line leaves the full blocks
        // before the old closing quote unchanged. That is why rewriting only the tail can equal
        // this whole encryption.
        return openssl_ecb(key, to_bytes(pad(literal)), true);
    }

    std::string opened_text(const std::filesystem::path& path) const
    {
        return open_sealed_file(path, key).get<std::string>();
    }

    static ino_t inode_of(const std::filesystem::path& path)
    {
        // Zeroed first, so a failed stat gives inode 0 rather than an undefined value.
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_ino;
    }

    InstalledSetClock clock;
    TemporaryFolder folder;
    AesKey256 key = random_array<32>();
};

// A random line mixing plain text, escapes, non-ASCII letters of every UTF-8 length and lengths
// that cross block boundaries.
std::string random_line()
{
    static const char* const pieces[] = {"a", "Scanning drive...", "\"", "\\", "\t", "\x01", "/", "é", "ü",
                                         "中", "😀", "0123456789abcdef", " ", "{", "}", "\r"};
    // Zero pieces are possible, so empty lines are tried too.
    std::uniform_int_distribution<std::size_t> count(0, 12);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::string line;
    for (std::size_t n = count(random_engine()); n > 0; --n) {
        line += pieces[piece(random_engine())];
    }
    return line;
}

}  // namespace

TEST_F(SealedLogTest, LineFeedAndNonAsciiAreEscapedToPureAscii)
{
    SealedLog log(main_log_file_name, key, folder.path());
    log.create_log("Prüfung");

    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    const std::string plain = to_text(decrypt_data(read_file(path), key));
    // In the raw string, \n is a backslash and a letter, as stored in the file; decoding the JSON
    // below turns it back into a line feed.
    EXPECT_EQ(plain, pad(R"("Pr\u00fcfung\n")"));
    EXPECT_EQ(opened_text(path), "Prüfung\n");
}

TEST_F(SealedLogTest, TwoLinesLeaveOneFileWithBoth)
{
    SealedLog log(main_log_file_name, key, folder.path());
    log.create_log("Scanning drive...");
    log.create_log("List disks: ['/dev/nvme0']");

    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "Scanning drive...\nList disks: ['/dev/nvme0']\n");
    // Counts the folder's entries, so a leftover temporary file would fail the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(day_folder("2024-03-05")), {}), 1);
}

TEST_F(SealedLogTest, TailRewritesEqualWholeRewritesByteForByte)
{
    SealedLog log(main_log_file_name, key, folder.path());
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    std::string text;
    log.create_log("first");
    text += "first\n";
    // Taken once the first line has created the file; the same inode at the end shows that no new
    // file was put in its place.
    const ino_t first_inode = inode_of(path);

    for (int i = 0; i < 600; ++i) {
        const std::string line = random_line();
        log.create_log(line);
        text += line + "\n";
        // Comparing after each line stops the test at the first line that breaks the file, before
        // later writes hide the cause.
        ASSERT_EQ(read_file(path), whole_rewrite(text)) << "after line " << i << ": " << line;
    }
    EXPECT_EQ(log.text(), text);
    EXPECT_EQ(inode_of(path), first_inode) << "the lines were written in place";
}

TEST_F(SealedLogTest, WritingMovesToTheNewDaysFolder)
{
    SealedLog log(main_log_file_name, key, folder.path());
    log.create_log("before midnight");
    clock->set(local_noon(2024, 3, 6));
    log.create_log("after midnight");

    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "before midnight\n");
    // The new day's file starts with the full text so far, while the old day's file stays as it
    // was.
    EXPECT_EQ(opened_text(day_folder("2024-03-06") / "MAIN.DEBUG"), "before midnight\nafter midnight\n");
    EXPECT_EQ(log.current_file(), day_folder("2024-03-06") / "MAIN.DEBUG");
}

TEST_F(SealedLogTest, AFileChangedBehindItsBackIsWrittenWhole)
{
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path&);
    };
    // The truncated file keeps just one cipher block. The replacement, at 4096 bytes, is longer
    // than the log, so overwriting only its start would leave a stale rest. The last case takes
    // the day folder away too, which must then be created again.
    const Case cases[] = {
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
        {"truncated", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 16); }},
        {"replaced", [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             write_file(p, std::string(4096, 'x'));
         }},
        {"folder removed", [](const std::filesystem::path& p) { std::filesystem::remove_all(p.parent_path()); }},
    };
    for (const Case& c : cases) {
        // The previous case left its file at the same path; the expected text shows that a new log
        // starts from its own lines and not from that file.
        SealedLog log(main_log_file_name, key, folder.path());
        log.create_log("one");
        log.create_log("two");
        c.change(path);
        log.create_log("three");
        EXPECT_EQ(read_file(path), whole_rewrite("one\ntwo\nthree\n")) << c.name;
        // A further line checks that appending works again after the file was written whole.
        log.create_log("four");
        EXPECT_EQ(read_file(path), whole_rewrite("one\ntwo\nthree\nfour\n")) << c.name;
    }
}

TEST_F(SealedLogTest, APanelLogStartsWithACopyOfTheMainLog)
{
    SealedLog main_log(main_log_file_name, key, folder.path());
    main_log.create_log("Scanning drive...");
    // The panel log gets the main log's text as it stands now; lines written later to either one
    // stay out of the other.
    SealedLog panel_log(upgrade_log_file_name("SN-01"), key, folder.path(), main_log.text());
    panel_log.create_log("Upgrade started");
    main_log.create_log("Scan finished");

    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "UPGRADE-SN-01.DEBUG"), "Scanning drive...\nUpgrade started\n");
    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "Scanning drive...\nScan finished\n");
}

TEST_F(SealedLogTest, ASerialNumberCannotLeaveTheLogFolder)
{
    SealedLog log(analyze_log_file_name("../../x/y"), key, folder.path());
    log.create_log("Analysis started");

    EXPECT_EQ(log.current_file(), day_folder("2024-03-05") / "ANALYZE-.._.._x_y.DEBUG");
    EXPECT_EQ(opened_text(log.current_file()), "Analysis started\n");
}

TEST_F(SealedLogTest, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    SealedLog log(main_log_file_name, key, folder.path());
    // 0xff cannot occur in UTF-8, and 0xe4 below opens a three-byte character that the line's end
    // cuts off. Each becomes one U+FFFD, the bytes EF BF BD.
    log.create_log("bad \xff byte");
    log.create_log("cut \xe4");

    EXPECT_EQ(log.text(), "bad \xEF\xBF\xBD byte\ncut \xEF\xBF\xBD\n");
    // The expected file is built from the already repaired text, since the JSON library's dump
    // throws on invalid UTF-8 by default.
    EXPECT_EQ(read_file(day_folder("2024-03-05") / "MAIN.DEBUG"), whole_rewrite(log.text()));
}

TEST_F(SealedLogTest, WriteErrorsReachTheCallerAndTheNextLineRecovers)
{
    // A regular file named "log" keeps the day folder from being created beneath it, so the write
    // must fail.
    write_file(folder.path() / "log", "a file where the folder belongs");
    SealedLog log(main_log_file_name, key, folder.path());
    EXPECT_ANY_THROW(log.create_log("lost write"));

    std::filesystem::remove(folder.path() / "log");
    log.create_log("next");
    // The line whose write failed stayed in the log's text, so the next successful write brings
    // both to disk in order.
    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "lost write\nnext\n");
}
