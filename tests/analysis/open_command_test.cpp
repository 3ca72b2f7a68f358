#include "archive_oracle.h"
#include "cli_support.h"

#include "disk/analysis/analysis_archive.h"
#include "utils/sealed_log.h"

#include <gtest/gtest.h>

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
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
        key_file = base / "keys.json";
        write_vda_key_file(key_file, key);
    }

    CliRun open(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"open", "--key-file", key_file.string()});
        return run_cli(args);
    }

    QTemporaryDir folder;
    fs::path base;
    AesKey256 key{};
    fs::path key_file;
};

ordered_json answers_archive(const std::string& journal)
{
    ordered_json archive = start_analysis_record("SN7", "Tool-1.4.0.0");
    archive["info"] = analysis_answer(0, "{'serial number': 'SN7', 'flash id': [1, 2], 'mcu version': bytearray(b'AB')}");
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
    write_analysis_archive(file, answers_archive("{'not': 'parsed'}\n"), key);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const ordered_json shown = ordered_json::parse(run.out);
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
    EXPECT_EQ(shown, expected);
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

TEST_F(OpenCommand, LargeJournalComesBackByteForByte)
{
    std::string journal;
    journal.reserve(64u << 20);
    for (std::size_t line = 0; journal.size() < (64u << 20); ++line) {
        journal += "[0:" + std::to_string(line) + "h] caf\xc3\xa9 \"event\"\t\\ " + std::to_string(line * 7) + "\n";
    }
    const fs::path file = base / "big.vda";
    write_analysis_archive(file, answers_archive(journal), key);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ordered_json::parse(run.out)["jfs"]["info"].get_ref<const std::string&>() == journal);
}

TEST_F(OpenCommand, LogIsShownAsItsLines)
{
    SealedLog log("ANALYZE-SN7.DEBUG", key, base, "main line\n");
    log.create_log("Get info, error code is 0, current analyze percent is 3%");
    log.create_log("caf\xc3\xa9");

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
    for (int line = 0; line < 6; ++line) log.create_log("line " + std::to_string(line) + " of the main window log");
    const fs::path file = log.current_file();
    fs::resize_file(file, fs::file_size(file) - 32);

    const CliRun run = open({file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.out.empty());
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
    other[0] ^= 1;
    const fs::path other_keys = base / "other.json";
    write_vda_key_file(other_keys, other);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"open", "--key-file", key_file.string(), (base / "missing.vda").string()}, 1, "cannot read"},
        {{"open", "--key-file", key_file.string(), odd.string()}, 1, "not a sealed file"},
        {{"open", "--key-file", other_keys.string(), archive.string()}, 1, "wrong key"},
        {{"open", "--key-file", (base / "none.json").string(), archive.string()}, 1, "vda_key"},
        {{"open"}, 2, "no file given"},
        {{"open", "--key-file"}, 2, "--key-file needs a file"},
        {{"open", "--bogus", archive.string()}, 2, "unknown option"},
        {{"open", archive.string(), archive.string()}, 2, "only one file"},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(run_cli({"open", "--help"}).status, 0);
}
