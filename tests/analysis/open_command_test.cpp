/*
 * Seals archives and logs into a temporary folder, runs the command line's open command on them
 * and compares its exit status, output and messages with what was sealed. The fixture holds one
 * key twice, in memory for sealing and in a key file for the command, and its open() puts that key
 * file before the arguments of a test. Raw output is compared with a second opening of the same
 * file by open_with_openssl, so the two do not rest on the same code path. A file that is refused
 * gives status 1, a wrong command line gives 2, and both leave the output empty.
 */
#include "archive_oracle.h"
#include "cli_support.h"

#include "disk/analysis/analysis_archive.h"
#include "utils/disk_cipher.h"
#include "utils/file_io.h"
#include "utils/sealed_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

using namespace ondrel;
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

class OpenCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        base = folder.path().toStdString();
        // No two bytes are equal, so a key file whose bytes were read back in another order would
        // not open anything.
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(0xA0 + i);
        key_file = base / "keys.json";
        write_vda_key_file(key_file, key);
    }

    CliRun open(std::vector<std::string> args)
    {
        // open({"--raw", "f"}) becomes: open --key-file <key_file> --raw f. Tests that need
        // another key file or none call run_cli themselves.
        args.insert(args.begin(), {"open", "--key-file", key_file.string()});
        return run_cli(args);
    }

    QTemporaryDir folder;
    fs::path base;
    AesKey256 key{};
    fs::path key_file;
};

// One archive with the different kinds of answer: two record texts that can be parsed, two
// failures with a negative code, a success whose text is no record, and the journal, which the
// caller chooses.
ordered_json answers_archive(const std::string& journal)
{
    ordered_json archive = start_analysis_record("SN7", "Tool-1.4.0.0");
    archive["info"] =
        analysis_answer(0, "{'serial number': 'SN7', 'flash id': [1, 2], 'mcu version': bytearray(b'AB')}");
    archive["smart"] = analysis_answer(0, "{'type': 'NVME', 'standard smart': {'Temperature': 310}, 1: (True, None)}");
    archive["bbt"] = analysis_answer(-1, "Read bad block table faild(The feature not supported)!");
    archive["pec"] = analysis_answer(-2, "Unsupported instruction!");
    archive["unecc"] = analysis_answer(0, "success");
    archive["jfs"] = analysis_answer(0, journal);
    return archive;
}

}  // namespace

TEST_F(OpenCommand, ArchiveIsShownWithEveryRecordTextAlsoParsed)
{
    const fs::path file = base / "SN7.vda";
    // This journal would parse as a record text. It shows that "jfs" is left as text because it is
    // the journal, not because parsing failed.
    write_analysis_archive(file, answers_archive("{'not': 'parsed'}\n"), key);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const ordered_json shown = ordered_json::parse(run.out);
    // In the parsed part bytes become hex, so b'AB' gives "4142", the tuple (True, None) becomes
    // an array and the integer key 1 becomes "1". The answers with an error code get no parsed
    // part.
    const ordered_json expected = ordered_json::parse(R"({
        "version": "0.0.1", "serial number": "SN7", "analyzed tool": "Tool-1.4.0.0",
        "info": {"error": 0, "info": "{'serial number': 'SN7', 'flash id': [1, 2], 'mcu version': bytearray(b'AB')}",
                 "parsed": {"serial number": "SN7", "flash id": [1, 2], "mcu version": "4142"}},
        "smart": {"error": 0, "info": "{'type': 'NVME', 'standard smart': {'Temperature': 310}, 1: (True, None)}",
                  "parsed": {"type": "NVME", "standard smart": {"Temperature": 310}, "1": [true, null]}},
        "bbt": {"error": -1, "info": "Read bad block table faild(The feature not supported)!"},
        "pec": {"error": -2, "info": "Unsupported instruction!"},
        "unecc": {"error": 0, "info": "success"},
        "jfs": {"error": 0, "info": "{'not': 'parsed'}\n"}})");
    // ordered_json keeps its members in a sequence, so equality also demands the same order of
    // keys.
    EXPECT_EQ(shown, expected);
    // A text that cannot be parsed costs only a notice: the archive is still shown and the status
    // stays 0.
    EXPECT_NE(run.err.find("\"unecc\" is not a record text"), std::string::npos) << run.err;
}

TEST_F(OpenCommand, RawPrintsTheOpenedTextUnchanged)
{
    const fs::path file = base / "SN7.vda";
    write_analysis_archive(file, answers_archive("x"), key);
    const CliRun run = open({"--raw", file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, open_with_openssl(file, key));
}

TEST_F(OpenCommand, JournalOfSeveralSealedPiecesComesBackByteForByte)
{
    // The archive is sealed and written a mebibyte of its text at a time. A journal of a little
    // over two mebibytes, with characters that are escaped in the text, makes the text run over
    // two joins between pieces. (bench/analysis_archive.cpp seals a journal of 64 MiB.)
    std::string journal;
    // Stops at the first line that brings the journal to 2097152 + 4321 = 2101473 bytes or more.
    // The quotes, tab, backslash and newline of each line take two characters each once escaped,
    // so the archive's text is longer still.
    for (std::size_t line = 0; journal.size() < (2u << 20) + 4321; ++line) {
        journal += "[0:" + std::to_string(line) + "h] caf\xc3\xa9 \"event\"\t\\ " + std::to_string(line * 7) + "\n";
    }
    const fs::path file = base / "big.vda";
    write_analysis_archive(file, answers_archive(journal), key);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // A plain truth check, because EXPECT_EQ would print both journals of two mebibytes on a
    // failure. get_ref compares without copying; the parsed document lives until the end of the
    // statement.
    EXPECT_TRUE(ordered_json::parse(run.out)["jfs"]["info"].get_ref<const std::string&>() == journal);
}

TEST_F(OpenCommand, LogIsShownAsItsLines)
{
    // The text given here brings its own newline, while create_log adds one to each line.
    SealedLog log("ANALYZE-SN7.DEBUG", key, base, "main line\n");
    log.create_log("Get info, error code is 0, current analyze percent is 3%");
    log.create_log("caf\xc3\xa9");

    // The log object is still alive and no sync was asked for, so the lines must be in the file as
    // soon as create_log returns.
    const CliRun run = open({log.current_file().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "main line\nGet info, error code is 0, current analyze percent is 3%\ncaf\xc3\xa9\n");

    const CliRun json = open({"--json", log.current_file().string()});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(ordered_json::parse(json.out)["text"], log.text());

    const CliRun raw = open({"--raw", log.current_file().string()});
    EXPECT_EQ(raw.out, open_with_openssl(log.current_file(), key));
}

TEST_F(OpenCommand, TornLogShowsItsCompleteLinesAndSaysSo)
{
    SealedLog log("MAIN.DEBUG", key, base);
    for (int line = 0; line < 6; ++line)
        log.create_log("line " + std::to_string(line) + " of the main window log");
    const fs::path file = log.current_file();
    // Takes two AES blocks of 16 bytes off the end, as if the last write had been cut short. Each
    // line has 30 bytes with its newline, so more than one line's length is lost.
    fs::resize_file(file, fs::file_size(file) - 32);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.out.empty());
    // What is shown has to be the beginning of the real text, shorter than it, and end with a
    // whole line: a half line must not be printed, nor bytes that were opened wrongly.
    EXPECT_EQ(log.text().rfind(run.out, 0), 0u) << run.out;
    EXPECT_LT(run.out.size(), log.text().size());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(run.err.find("torn"), std::string::npos) << run.err;
    EXPECT_EQ(ordered_json::parse(open({"--json", file.string()}).out)["torn"], true);
}

TEST_F(OpenCommand, FailuresAndUsageErrorsHaveTheirExitStatus)
{
    const fs::path archive = base / "SN7.vda";
    write_analysis_archive(archive, answers_archive(""), key);
    const fs::path odd = base / "odd.vda";
    std::ofstream(odd) << "not sealed";

    AesKey256 other = key;
    // One bit differs, so the key file itself is well formed and the failure comes only when the
    // archive is opened with it.
    other[0] ^= 1;
    const fs::path other_keys = base / "other.json";
    write_vda_key_file(other_keys, other);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 is for a command line that is understood but whose file or key fails, 2 for one
    // that is not. The usage cases name an archive and key that would open, where they name any,
    // so only the arguments can be the cause.
    const Case cases[] = {
        {{"open", "--key-file", key_file.string(), (base / "missing.vda").string()}, 1, "cannot read"},
        {{"open", "--key-file", key_file.string(), odd.string()}, 1, "not a sealed file"},
        {{"open", "--key-file", other_keys.string(), archive.string()}, 1, "wrong key"},
        {{"open", "--key-file", (base / "none.json").string(), archive.string()}, 1, "vda_key"},
        {{"open"}, 2, "no file given"},
        {{"open", "--key-file"}, 2, "--key-file needs a file"},
        {{"open", "--bogus", archive.string()}, 2, "unknown option"},
        {{"open", archive.string(), archive.string()}, 2, "only one file"},
        {{"open", "--workdir", base.string(), "--key-file", key_file.string(), archive.string()}, 2, "give one of"},
        {{"open", "--demo", "--key-file", key_file.string(), archive.string()}, 2, "give one of"},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(run_cli({"open", "--help"}).status, 0);

    // --workdir: the keys of that working folder, the file still named from here.
    fs::create_directories(base / "work/config");
    write_vda_key_file(base / "work/config/keys.json", key);
    const CliRun in_workdir = run_cli({"open", "--workdir", (base / "work").string(), archive.string()});
    EXPECT_EQ(in_workdir.status, 0) << in_workdir.err;
}

namespace {

// nested(2, "[", "x", "]") gives "[[x]]". It works in loops, so a depth of 20000 does not strain
// the stack of the test itself.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close)
{
    std::string text;
    for (std::size_t level = 0; level < depth; ++level)
        text += open;
    text += inner;
    for (std::size_t level = 0; level < depth; ++level)
        text += close;
    return text;
}

}  // namespace

TEST_F(OpenCommand, HostileFilesFailNamingTheFileAndPrintNothing)
{
    // Seals the text as it stands instead of going through write_analysis_archive, which takes a
    // JSON value and could not be given text such as 1e999. The padding fills the last AES block.
    const auto sealed = [&](const std::string& name, const std::string& text) {
        const fs::path file = base / name;
        replace_file(file, encrypt_data(pad(text), key));
        return file;
    };
    const fs::path fifo = base / "fifo.vda";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    const fs::path oversize = base / "oversize.vda";
    std::ofstream(oversize).close();
    // 1073741824 + 16 bytes: one block over a gibibyte and still a multiple of 16, so the size is
    // the only thing to object to.
    fs::resize_file(oversize, (std::uintmax_t{1} << 30) + 16);  // sparse: takes no room on the disk

    struct Case {
        fs::path file;
        const char* says;
    };
    // 1e999 is beyond the range of a double. /dev/zero would never come to an end if it were read,
    // and base is a folder.
    const Case cases[] = {
        {sealed("number.vda", R"({"serial number": "SN7", "info": {"error": 1e999}})"), "number out of range"},
        {sealed("arrays.vda", "{\"a\": " + nested(20000, "[", "", "]") + "}"), "nested deeper than 200"},
        {sealed("objects.vda", nested(20000, "{\"a\": ", "0", "}")), "nested deeper than 200"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {base, "not a regular file"},
        {oversize, "larger than"},
    };
    for (const Case& c : cases) {
        // Raw mode prints the text without converting it, but has to refuse the same files, so the
        // checks must come before anything is printed.
        for (const char* mode : {"--json", "--raw"}) {
            const CliRun run = open({mode, c.file.string()});
            EXPECT_EQ(run.status, 1) << c.file << " " << mode;
            EXPECT_NE(run.err.find("ondrel-cli open: "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.file.string()), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << c.file << " " << mode;
        }
    }
}

TEST_F(OpenCommand, AnArchiveNestedExactlyToTheLimitOpens)
{
    const fs::path file = base / "deep.vda";
    const std::string deepest = nested(199, "[", "\"bottom\"", "]");  // 200 levels with the archive object
    replace_file(file, encrypt_data(pad("{\"serial number\": \"SN7\", \"deep\": " + deepest + "}"), key));

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const ordered_json shown = ordered_json::parse(run.out);
    const ordered_json* level = &shown.at("deep");
    // Starts at the outermost array and goes 198 steps down, which ends at the innermost of the
    // 199; its one element is the text.
    for (int depth = 1; depth < 199; ++depth)
        level = &level->at(0);
    EXPECT_EQ(level->at(0), "bottom");

    const CliRun raw = open({"--raw", file.string()});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, open_with_openssl(file, key));
}
