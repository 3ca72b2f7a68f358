/*
 * Checks the log by rebuilding each expected file independently: the text becomes a JSON string
 * literal, is padded and encrypted, and the result is compared with what SealedLog left on disk.
 * The fixture gives each test its own folder, random key and settable clock, and the clock decides
 * which day's folder a line goes to. The torn and unreadable cases put a damaged file in place
 * first and then read it, or start a new log over it. Paths, dates and contents all follow from
 * the fixture, so a test that needs another day must set the clock before it writes.
 */
#include "crypto_test_support.h"

#include "utils/disk_cipher.h"
#include "utils/log_files.h"
#include "utils/sealed_log.h"
#include "utils/sealed_log_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <map>

using namespace ondrel;
using namespace ondrel::test;

namespace {

class SealedLogTest : public ::testing::Test {
protected:
    // Noon is far from both midnights, so the date is 2024-03-05 until a test moves the clock, and
    // the folder names written out in the tests hold.
    SealedLogTest() { clock->set(local_noon(2024, 3, 5)); }

    std::filesystem::path day_folder(const std::string& date) const { return folder.path() / "log" / ("LOG-" + date); }

    // What a whole rewrite of `text` gives: the JSON string, padded, sealed (computed here with
    // the JSON library and OpenSSL directly).
    Bytes whole_rewrite(const std::string& text) const
    {
        // The arguments mean no indentation and pure ASCII output, so "first\n" gives nine
        // characters: two quotes, five letters and the two of the escaped line feed. dump throws
        // on invalid UTF-8, so `text` must be valid.
        const std::string literal = nlohmann::json(text).dump(-1, ' ', true);
        // ECB encrypts each block on its own, so blocks whose text has not changed keep their
        // bytes. That is why a file rewritten only at its tail can equal one written whole.
        return openssl_ecb(key, to_bytes(pad(literal)), true);
    }

    std::string opened_text(const std::filesystem::path& path) const
    {
        return open_sealed_file(path, key).get<std::string>();
    }

    // Tells a write in place, which keeps the inode, from a new file put under the same name.
    static ino_t inode_of(const std::filesystem::path& path)
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_ino;
    }

    InstalledSetClock clock;
    TemporaryFolder folder;
    // The fixture is built anew for each test, so the key differs every time and expected bytes
    // must be computed with it rather than written down.
    AesKey256 key = random_array<32>();
};

// A random line mixing plain text, escapes, non-ASCII letters of every UTF-8 length and lengths
// that cross block boundaries.
std::string random_line()
{
    // The pieces grow differently when escaped: "\x01" becomes six characters, the emoji a
    // surrogate pair of twelve, and the sixteen plain characters fill a whole block. The closing
    // quote therefore lands at many places within a block.
    static const char* const pieces[] = {"a", "Scanning drive...", "\"", "\\", "\t", "\x01", "/", "é", "ü", "中",
                                         "😀", "0123456789abcdef",  " ",  "{",  "}",  "\r"};
    // Both bounds are included, so a line may be empty and add nothing but its line feed; for the
    // same reason the piece index stops at size minus one.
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
    // Decrypting leaves the padding on, so the expected text is padded too. The raw string holds
    // the escapes as they stand in the file.
    EXPECT_EQ(plain, pad(R"("Pr\u00fcfung\n")"));
    EXPECT_EQ(opened_text(path), "Prüfung\n");
}

TEST_F(SealedLogTest, TwoLinesLeaveOneFileWithBoth)
{
    SealedLog log(main_log_file_name, key, folder.path());
    log.create_log("Scanning drive...");
    log.create_log("List disks: ['/dev/nvme0']");

    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "Scanning drive...\nList disks: ['/dev/nvme0']\n");
    // A default-made iterator is the end, so this counts the folder's entries; one means that no
    // helper file stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(day_folder("2024-03-05")), {}), 1);
}

TEST_F(SealedLogTest, TailRewritesEqualWholeRewritesByteForByte)
{
    SealedLog log(main_log_file_name, key, folder.path());
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    std::string text;
    log.create_log("first");
    text += "first\n";
    // Taken after the first line, because that write creates the file; the 600 that follow must
    // keep this inode.
    const ino_t first_inode = inode_of(path);

    for (int i = 0; i < 600; ++i) {
        const std::string line = random_line();
        log.create_log(line);
        text += line + "\n";
        // Compares after every line and stops at the first difference, so the message names the
        // line that caused it.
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
    // The new day's file starts with the whole text so far, while the old day's file stays as it
    // was.
    EXPECT_EQ(opened_text(day_folder("2024-03-06") / "MAIN.DEBUG"), "before midnight\nafter midnight\n");
    EXPECT_EQ(log.current_file(), day_folder("2024-03-06") / "MAIN.DEBUG");
}

TEST_F(SealedLogTest, EachLineGoesToTheFolderOfItsOwnLocalDay)
{
    // Moments on both sides of local midnights.
    struct Moment {
        int day;
        int hour;
        int minute;
        int second;
    };
    // The last second of the 5th and the first of the 6th are neighbours but belong to different
    // folders. The five moments fill three days.
    const Moment moments[] = {{5, 0, 0, 0}, {5, 23, 59, 59}, {6, 0, 0, 0}, {6, 0, 0, 1}, {7, 12, 0, 0}};
    SealedLog log(main_log_file_name, key, folder.path());
    std::map<std::string, std::string> last_text_of_day;
    for (const Moment& moment : moments) {
        std::tm local{};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 2;
        local.tm_mday = moment.day;
        local.tm_hour = moment.hour;
        local.tm_min = moment.minute;
        local.tm_sec = moment.second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        clock->set(std::chrono::system_clock::from_time_t(std::mktime(&local)));
        const std::string date = "2024-03-0" + std::to_string(moment.day);
        log.create_log("at " + date);
        EXPECT_EQ(log.current_file(), day_folder(date) / "MAIN.DEBUG") << date;
        // Later moments of a day overwrite earlier ones, leaving the text after that day's last
        // line. The 5th ends with two lines and the 7th with all five; checking after the loop
        // also shows that later days left earlier files alone.
        last_text_of_day[date] = log.text();
    }
    for (const auto& [date, text] : last_text_of_day) {
        EXPECT_EQ(opened_text(day_folder(date) / "MAIN.DEBUG"), text) << date;
    }
}

TEST_F(SealedLogTest, AFileChangedBehindItsBackIsWrittenWhole)
{
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
        {"truncated", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 16); }},
        {"replaced",
         [](const std::filesystem::path& p) {
             // Removing first makes write_file create a new file instead of overwriting the old
             // one.
             std::filesystem::remove(p);
             write_file(p, std::string(4096, 'x'));
         }},
        {"folder removed", [](const std::filesystem::path& p) { std::filesystem::remove_all(p.parent_path()); }},
        {"renamed away",
         [](const std::filesystem::path& p) { std::filesystem::rename(p, p.parent_path() / "MAIN.DEBUG.old"); }},
    };
    for (const Case& c : cases) {
        // Without this the new log would carry on the file of the previous case, as a restart on
        // the same day does.
        std::filesystem::remove_all(path.parent_path());
        SealedLog log(main_log_file_name, key, folder.path());
        log.create_log("one");
        log.create_log("two");
        c.change(path);
        log.create_log("three");
        EXPECT_EQ(read_file(path), whole_rewrite("one\ntwo\nthree\n")) << c.name;
        // A further line shows that the log goes on correctly from the file it has just written
        // whole.
        log.create_log("four");
        EXPECT_EQ(read_file(path), whole_rewrite("one\ntwo\nthree\nfour\n")) << c.name;
    }
}

TEST_F(SealedLogTest, APanelLogStartsWithACopyOfTheMainLog)
{
    SealedLog main_log(main_log_file_name, key, folder.path());
    main_log.create_log("Scanning drive...");
    // The text is copied once, here; what the main log writes later does not reach the panel's
    // file.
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

    // Each slash becomes an underscore. The dots may stay, since without a separator they are only
    // part of a file name.
    EXPECT_EQ(log.current_file(), day_folder("2024-03-05") / "ANALYZE-.._.._x_y.DEBUG");
    EXPECT_EQ(opened_text(log.current_file()), "Analysis started\n");
}

TEST_F(SealedLogTest, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    SealedLog log(main_log_file_name, key, folder.path());
    // 0xff occurs nowhere in UTF-8, and 0xe4 in the next line begins a three-byte sequence that is
    // cut off. Each becomes U+FFFD, and the line feed after it survives.
    log.create_log("bad \xff byte");
    log.create_log("cut \xe4");

    EXPECT_EQ(log.text(), "bad \xEF\xBF\xBD byte\ncut \xEF\xBF\xBD\n");
    EXPECT_EQ(read_file(day_folder("2024-03-05") / "MAIN.DEBUG"), whole_rewrite(log.text()));
}

TEST_F(SealedLogTest, WriteErrorsReachTheCallerAndTheNextLineRecovers)
{
    // A plain file named "log" keeps the day's folder from being created, so the write must fail.
    // The line still stays in the log's text and is written with the next one.
    write_file(folder.path() / "log", "a file where the folder belongs");
    SealedLog log(main_log_file_name, key, folder.path());
    EXPECT_ANY_THROW(log.create_log("lost write"));

    std::filesystem::remove(folder.path() / "log");
    log.create_log("next");
    EXPECT_EQ(opened_text(day_folder("2024-03-05") / "MAIN.DEBUG"), "lost write\nnext\n");
}

TEST_F(SealedLogTest, ARestartOnTheSameDayKeepsTheEarlierLines)
{
    {
        SealedLog first_run(main_log_file_name, key, folder.path());
        first_run.create_log("first run");
    }
    SealedLog second_run(main_log_file_name, key, folder.path());
    second_run.create_log("second run");
    second_run.create_log("and on");

    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    EXPECT_EQ(read_file(path), whole_rewrite("first run\nsecond run\nand on\n"));
    EXPECT_EQ(second_run.text(), "second run\nand on\n") << "the owner's own text is what panels copy";

    clock->set(local_noon(2024, 3, 6));
    second_run.create_log("next day");
    // Only the second run's own text moves to the new day; the first run's line stays in the file
    // of the 5th.
    EXPECT_EQ(opened_text(day_folder("2024-03-06") / "MAIN.DEBUG"), "second run\nand on\nnext day\n");
}

// What a process killed in the middle of the in-place tail write leaves behind: the file of the
// earlier text with the first `written` bytes of the new tail (from the old closing quote's block
// onwards) already over it.
class TornLogTest : public SealedLogTest {
protected:
    Bytes torn_file(const std::string& old_text, const std::string& new_text, std::size_t written) const
    {
        const Bytes old_file = whole_rewrite(old_text);
        const Bytes new_file = whole_rewrite(new_text);
        const std::size_t old_quote = nlohmann::json(old_text).dump(-1, ' ', true).size() - 1;
        // Rounds down to the block that holds the old closing quote. The literal of `before` has
        // 34 characters, so the quote is at 33 and the tail starts at 32.
        const std::size_t tail = old_quote / 16 * 16;
        Bytes file = old_file;
        const std::size_t end = std::min(new_file.size(), tail + written);
        // The file only grows. When the cut falls before the old end, the old bytes after it stay,
        // as they would on disk.
        if (file.size() < end) {
            file.resize(end);
        }
        std::copy(new_file.begin() + static_cast<std::ptrdiff_t>(tail),
                  new_file.begin() + static_cast<std::ptrdiff_t>(end),
                  file.begin() + static_cast<std::ptrdiff_t>(tail));
        return file;
    }
    // Must be declared before `after`, which is built from it.
    const std::string before = "Scanning drive...\nFound SN-01\n";
    const std::string after = before + std::string(200, 'x') + " \xC3\xA9 the line being written\n";
};

TEST_F(TornLogTest, ReadingKeepsTheCompleteLinesAndSaysTheEndWasTorn)
{
    struct Case {
        // With the tail at 32, 16 and 48 bytes end on block boundaries at 48 and 80, 37 ends at
        // 69, five bytes into a block, and 0 leaves the old file unchanged, so that one is not
        // torn.
        std::size_t written;
        bool torn;
    };
    // Whole blocks, a cut inside a block, and none of the tail written at all.
    for (const Case c : {Case{16, true}, Case{48, true}, Case{37, true}, Case{0, false}}) {
        const OpenedLog opened = open_sealed_log(torn_file(before, after, c.written), key);
        EXPECT_EQ(opened.text, before) << c.written;
        EXPECT_EQ(opened.torn, c.torn) << c.written;
    }
    const OpenedLog whole = open_sealed_log(whole_rewrite(after), key);
    EXPECT_EQ(whole.text, after);
    EXPECT_FALSE(whole.torn);
}

TEST_F(TornLogTest, AGarbledBlockEndsTheSalvageAtTheLineBeforeIt)
{
    Bytes file = whole_rewrite(after);
    // (30 + 20) / 16 * 16 is 48, the start of a block within the run of x's in the last line.
    // Changing it spoils that block alone under ECB, yet the readable blocks after it are not
    // salvaged.
    const std::size_t garbled = (before.size() + 20) / 16 * 16;
    for (std::size_t i = garbled; i < garbled + 16; ++i) {
        file[i] = static_cast<std::uint8_t>(file[i] ^ 0x5a);
    }
    const OpenedLog opened = open_sealed_log(file, key);
    EXPECT_TRUE(opened.torn);
    EXPECT_EQ(opened.text, before);
}

TEST_F(TornLogTest, ANewRunAppendsAfterTheSalvagedLinesOfATornLog)
{
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    std::filesystem::create_directories(path.parent_path());
    // 40 bytes from 32 end at 72, in the middle of a block.
    write_file(path, to_text(torn_file(before, after, 40)));

    SealedLog log(main_log_file_name, key, folder.path());
    log.create_log("restarted");
    const std::string text = opened_text(path);
    EXPECT_EQ(text.substr(0, before.size()), before);
    EXPECT_NE(text.find("WARNING: The end of this log was torn"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 10), "restarted\n");
}

TEST_F(SealedLogTest, AnUnreadableLogIsSetAsideNeverDeleted)
{
    const auto path = day_folder("2024-03-05") / "MAIN.DEBUG";
    const AesKey256 other_key = random_array<32>();
    struct Case {
        const char* name;
        Bytes content;
    };
    // One content is whole blocks that decrypt to noise under the log's key, the other is shorter
    // than a single block.
    const Case cases[] = {
        {"other key", openssl_ecb(other_key, to_bytes(pad("\"secret\"")), true)},
        {"no whole block", to_bytes("short")},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        write_file(path, to_text(c.content));

        SealedLog log(main_log_file_name, key, folder.path());
        log.create_log("new run");
        EXPECT_EQ(read_file(day_folder("2024-03-05") / "MAIN.DEBUG.unreadable"), c.content) << c.name;
        const std::string text = opened_text(path);
        // Searching backwards from position 0 can match only there, so this tests that the text
        // begins with the warning.
        EXPECT_EQ(text.rfind("WARNING: The earlier log file could not be opened", 0), 0u) << c.name << ": " << text;
        EXPECT_NE(text.find("kept as MAIN.DEBUG.unreadable"), std::string::npos) << c.name;
        EXPECT_EQ(text.substr(text.size() - 8), "new run\n") << c.name;
        EXPECT_THROW(read_sealed_log(day_folder("2024-03-05") / "MAIN.DEBUG.unreadable", key), sealed_file_error);
    }
}
