/*
 * Runs the package commands through run_cli and checks exit codes, messages and the files they
 * leave. The fixture writes a key file, two images and a description that names them; seal turns
 * these into a package, which open or check_upgrade_files then reads back. Further tests feed in
 * packages that must be refused with a clear message. The last test covers the small record files
 * that UpgradeRecords keeps for a drive.
 */
#include "cli/cli_commands.h"
#include "upgrade/package_discovery.h"
#include "upgrade/upgrade_records.h"
#include "utils/hex.h"

#include "package_fixture.h"

#include <openssl/sha.h>

#include <sys/stat.h>

#include <sstream>

using namespace ondrel;

class PackageTool : public PackageFolderTest {
protected:
    void SetUp() override
    {
        const AesKey256 package_key = key();
        // The key file holds the fixture's key as hex digits, so packages sealed by the command
        // can also be opened with key().
        write_text("keys.json", "{\"fwb_key\": \"" + to_hex(Bytes(package_key.begin(), package_key.end())) + "\"}");
        write_bytes("images/user.bin", user_image);
        write_bytes("images/loader.bin", {0xAA, 0xBB});
        // The "bin" fields hold file names here, relative to the description's own folder. Sealing
        // replaces them with the base64 content of those files.
        Json bins_ = {{"fw config", "CFG2"},       {"fw ver", "FW2"},   {"product version", "PV2"},
                      {"user bin", "user.bin"},    {"user type", "P3"}, {"loader bin", "loader.bin"},
                      {"loader type", "P3_Loader"}};
        write_text("images/description.json",
                   package(Json::array({entry(bins_, Json::array({{{"disk sn prefix", "SN"}}}))})).dump());
        std::filesystem::permissions(root() / "keys.json",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    void write_text(const std::string& relative, const std::string& text) const
    {
        write_bytes(relative, Bytes(text.begin(), text.end()));
    }
    // The streams belong to the fixture, so a test can read them after the call; they are emptied
    // first to keep runs apart.
    int run(std::vector<std::string> args)
    {
        out.str({});
        err.str({});
        cli::CliStreams streams{out, err};
        return cli::run_cli(args, streams);
    }
    std::string at(const std::string& relative) const { return (root() / relative).string(); }

    Bytes user_image = Bytes(1000, 0x5A);
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(PackageTool, SealedPackageIsFoundAndOpensWithItsImagesSummarised)
{
    // seal does not create a missing output folder, so fwb has to exist before the command runs.
    std::filesystem::create_directories(fwb());
    ASSERT_EQ(run({"package", "seal", "--key-file", at("keys.json"), at("images/description.json"), at("fwb/p.fwb")}),
              0)
        << err.str();
    const PackageMap packages = check_upgrade_files(fwb(), key(), log).packages;
    ASSERT_EQ(packages.size(), 1U);
    // The map goes from package path to that file's list of entries, so begin().value() is the
    // list and at(0) its first entry.
    const Json& bins_ = packages.begin().value().at(0).at("product bins");
    EXPECT_EQ(decode_base64(bins_.at("user bin").get<std::string>()), user_image);
    EXPECT_EQ(decode_base64(bins_.at("loader bin").get<std::string>()), (Bytes{0xAA, 0xBB}));

    ASSERT_EQ(run({"package", "open", "--key-file", at("keys.json"), at("fwb/p.fwb")}), 0) << err.str();
    const Json shown = Json::parse(out.str());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(user_image.data(), user_image.size(), digest);
    // Without --with-images, open replaces the image by an object with its size and SHA-256, here
    // 1000 bytes of 0x5A. With the option the base64 text itself appears.
    const Json user = shown.at("files").at(0).at("product bins").at("user bin");
    EXPECT_EQ(user.at("size"), 1000);
    EXPECT_EQ(user.at("sha256"), to_hex(Bytes(digest, digest + SHA256_DIGEST_LENGTH)));

    ASSERT_EQ(run({"package", "open", "--with-images", "--key-file", at("keys.json"), at("fwb/p.fwb")}), 0);
    EXPECT_EQ(Json::parse(out.str()).at("files").at(0).at("product bins").at("user bin"), encode_base64(user_image));

    // --workdir: the key of that working folder's config/keys.json.
    std::filesystem::create_directories(root() / "work/config");
    std::filesystem::copy_file(root() / "keys.json", root() / "work/config/keys.json");
    EXPECT_EQ(run({"package", "open", "--workdir", at("work"), at("fwb/p.fwb")}), 0) << err.str();
}

// Exit code 2 marks wrong usage, and 1 marks a valid command that failed and names the file or key
// at fault in its message.
TEST_F(PackageTool, FailuresAndUsage)
{
    EXPECT_EQ(run({"package", "--help"}), 0);
    EXPECT_NE(out.str().find("package seal"), std::string::npos);
    EXPECT_EQ(run({"package"}), 2);
    EXPECT_EQ(run({"package", "seal", at("images/description.json")}), 2);
    EXPECT_EQ(run({"package", "open", "--bogus", at("fwb/p.fwb")}), 2);
    // One choice of the package key, and only for the actions that use it.
    EXPECT_EQ(run({"package", "open", "--demo", "--key-file", at("keys.json"), at("fwb/p.fwb")}), 2);
    EXPECT_NE(err.str().find("give one of them"), std::string::npos) << err.str();
    EXPECT_EQ(run({"package", "keygen", "--workdir", at("."), at("a.pem"), at("b.pem")}), 2);
    // The rejected option is noticed before keygen writes anything.
    EXPECT_FALSE(std::filesystem::exists(root() / "a.pem"));

    EXPECT_EQ(run({"package", "open", "--key-file", at("keys.json"), at("missing.fwb")}), 1);
    EXPECT_NE(err.str().find("missing.fwb"), std::string::npos);
    EXPECT_EQ(run({"package", "seal", "--key-file", at("nokeys.json"), at("images/description.json"), at("o.fwb")}), 1);
    EXPECT_NE(err.str().find("fwb_key"), std::string::npos);

    // The description is valid JSON but names an image that does not exist. No output may remain,
    // since a partial package could later be picked up as a real one.
    write_text("images/bad.json", package(Json::array({Json{{"product bins", {{"user bin", "absent.bin"}}}}})).dump());
    EXPECT_EQ(run({"package", "seal", "--key-file", at("keys.json"), at("images/bad.json"), at("o.fwb")}), 1);
    EXPECT_NE(err.str().find("absent.bin"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "o.fwb"));

    // A missing output folder is not made up: the command refuses and names it.
    EXPECT_EQ(
        run({"package", "seal", "--key-file", at("keys.json"), at("images/description.json"), at("no/such/o.fwb")}), 1);
    EXPECT_NE(err.str().find("does not exist"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(root() / "no"));
}

TEST_F(PackageTool, HostilePackagesFailNamingTheFile)
{
    // Encrypts the text directly with the right key. The seal command would refuse such input, and
    // here decryption has to succeed so that the parser is what rejects it.
    const auto sealed = [&](const std::string& name, const std::string& text) {
        write_bytes(name, encrypt_data(pad(text), key()));
        return at(name);
    };
    // Builds one value inside depth levels of nesting: depth 2 with "[" and "]" gives "[[0]]".
    const auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
        std::string text;
        for (std::size_t level = 0; level < depth; ++level)
            text += open;
        text += "0";
        for (std::size_t level = 0; level < depth; ++level)
            text += close;
        return text;
    };
    const std::string fifo = at("fifo.fwb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    const std::string oversize = at("oversize.fwb");
    write_bytes("oversize.fwb", {});
    // Just over the limit, so the refusal can rest on the size alone, without reading the content.
    std::filesystem::resize_file(oversize, MAX_PACKAGE_BYTES + 16);  // sparse: takes no room on the disk

    struct Case {
        std::string file;
        const char* says;
    };
    // 1e999 is beyond the range of a double, which ends near 1.8e308. The 20000 levels would
    // exhaust the stack of a recursive parser without a depth limit, and /dev/zero never ends when
    // read.
    const Case cases[] = {
        {sealed("number.fwb", R"({"version": "1.0.0", "files": [1e999]})"), "number out of range"},
        {sealed("arrays.fwb", nested(20000, "[", "]")), "nested deeper than 200"},
        {sealed("objects.fwb", nested(20000, "{\"files\": ", "}")), "nested deeper than 200"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {root().string(), "not a regular file"},
        {oversize, "larger than"},
    };
    for (const Case& c : cases) {
        // The path must appear in the message along with the reason, and standard output stays
        // empty so that a script does not take partial JSON for a result.
        EXPECT_EQ(run({"package", "open", "--key-file", at("keys.json"), c.file}), 1) << c.file;
        EXPECT_NE(err.str().find("ondrel-cli package open: "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.file), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty()) << c.file;
    }

    // The limit is inclusive: exactly 200 levels still open, and the content comes back unchanged.
    ASSERT_EQ(run({"package", "open", "--key-file", at("keys.json"), sealed("deep.fwb", nested(200, "[", "]"))}), 0)
        << err.str();
    EXPECT_EQ(Json::parse(out.str()).dump(), nested(200, "[", "]"));

    // The same depth limit holds for a description that is about to be sealed.
    write_text("images/deep.json", nested(20000, "{\"files\": ", "}"));
    EXPECT_EQ(run({"package", "seal", "--key-file", at("keys.json"), at("images/deep.json"), at("o.fwb")}), 1);
    EXPECT_NE(err.str().find(at("images/deep.json") + ": nested deeper than 200"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(root() / "o.fwb"));
}

TEST(UpgradeRecordFiles, WrittenWholeAndReadBack)
{
    QTemporaryDir folder;
    const UpgradeRecords records("SN/1", folder.path().toStdString());
    records.write_pending("CFG", "FW", "PV");
    // The three values are joined by newlines, with none after the last.
    EXPECT_EQ(read_whole_file(records.pending_path()), (Bytes{'C', 'F', 'G', '\n', 'F', 'W', '\n', 'P', 'V'}));
    // The slash in the serial number becomes an underscore; left as it is, it would split the file
    // name into a folder and a file.
    EXPECT_EQ(records.pending_path().filename(), "check_SN_1");
    EXPECT_EQ(records.read_pending(), (std::vector<std::string>{"CFG", "FW", "PV"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records.pending_path().parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
    // Returns the path it removed, and an empty result when there was nothing to remove. The
    // expected value resolves only the folder, because canonical needs an existing path and the
    // record is already gone.
    EXPECT_EQ(records.delete_pending(),
              std::filesystem::canonical(folder.path().toStdString()) / "temp" / "check_SN_1");
    EXPECT_FALSE(records.delete_pending());

    records.write_loader_identity("A", "B", "C");
    EXPECT_EQ(read_whole_file(records.loader_identity_path()), (Bytes{'A', '_', 'B', '_', 'C'}));
    // Newlines around the record are ignored, but the number of fields is strict: "A_B" has two
    // and raises an error.
    replace_file(records.loader_identity_path(), Bytes{'\n', 'A', '_', 'B', '_', 'C', '\n'});
    EXPECT_EQ(records.read_loader_identity(), (std::vector<std::string>{"A", "B", "C"}));
    replace_file(records.loader_identity_path(), Bytes{'A', '_', 'B'});
    EXPECT_THROW(records.read_loader_identity(), std::runtime_error);
}
