#include "cli/cli_commands.h"
#include "upgrade/package_discovery.h"
#include "upgrade/upgrade_records.h"
#include "utils/hex.h"

#include "package_fixture.h"

#include <openssl/sha.h>

#include <sstream>

using namespace ondrel;

class PackageTool : public PackageFolderTest {
protected:
    void SetUp() override
    {
        const AesKey256 package_key = key();
        write_text("keys.json", "{\"fwb_key\": \"" + to_hex(Bytes(package_key.begin(), package_key.end())) + "\"}");
        write_bytes("images/user.bin", user_image);
        write_bytes("images/loader.bin", {0xAA, 0xBB});
        Json bins_ = {{"fw config", "CFG2"}, {"fw ver", "FW2"},          {"product version", "PV2"},
                      {"user bin", "user.bin"}, {"user type", "P3"}, {"loader bin", "loader.bin"},
                      {"loader type", "P3_Loader"}};
        write_text("images/description.json",
                   package(Json::array({entry(bins_, Json::array({{{"disk sn prefix", "SN"}}}))})).dump());
        std::filesystem::permissions(root() / "keys.json", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    }
    void write_text(const std::string& relative, const std::string& text) const
    {
        write_bytes(relative, Bytes(text.begin(), text.end()));
    }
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
    ASSERT_EQ(run({"package", "seal", "--key-file", at("keys.json"), at("images/description.json"), at("fwb/p.fwb")}),
              0)
        << err.str();
    const PackageMap packages = check_upgrade_files(fwb(), key(), log);
    ASSERT_EQ(packages.size(), 1U);
    const Json& bins_ = packages.begin().value().at(0).at("product bins");
    EXPECT_EQ(decode_base64(bins_.at("user bin").get<std::string>()), user_image);
    EXPECT_EQ(decode_base64(bins_.at("loader bin").get<std::string>()), (Bytes{0xAA, 0xBB}));

    ASSERT_EQ(run({"package", "open", "--key-file", at("keys.json"), at("fwb/p.fwb")}), 0) << err.str();
    const Json shown = Json::parse(out.str());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(user_image.data(), user_image.size(), digest);
    const Json user = shown.at("files").at(0).at("product bins").at("user bin");
    EXPECT_EQ(user.at("size"), 1000);
    EXPECT_EQ(user.at("sha256"), to_hex(Bytes(digest, digest + SHA256_DIGEST_LENGTH)));

    ASSERT_EQ(run({"package", "open", "--with-images", "--key-file", at("keys.json"), at("fwb/p.fwb")}), 0);
    EXPECT_EQ(Json::parse(out.str()).at("files").at(0).at("product bins").at("user bin"), encode_base64(user_image));
}

TEST_F(PackageTool, FailuresAndUsage)
{
    EXPECT_EQ(run({"package", "--help"}), 0);
    EXPECT_NE(out.str().find("package seal"), std::string::npos);
    EXPECT_EQ(run({"package"}), 2);
    EXPECT_EQ(run({"package", "seal", at("images/description.json")}), 2);
    EXPECT_EQ(run({"package", "open", "--bogus", at("fwb/p.fwb")}), 2);

    EXPECT_EQ(run({"package", "open", "--key-file", at("keys.json"), at("missing.fwb")}), 1);
    EXPECT_NE(err.str().find("missing.fwb"), std::string::npos);
    EXPECT_EQ(run({"package", "seal", "--key-file", at("nokeys.json"), at("images/description.json"), at("o.fwb")}), 1);
    EXPECT_NE(err.str().find("fwb_key"), std::string::npos);

    write_text("images/bad.json", package(Json::array({Json{{"product bins", {{"user bin", "absent.bin"}}}}})).dump());
    EXPECT_EQ(run({"package", "seal", "--key-file", at("keys.json"), at("images/bad.json"), at("o.fwb")}), 1);
    EXPECT_NE(err.str().find("absent.bin"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "o.fwb"));
}

TEST(UpgradeRecordFiles, WrittenWholeAndReadBack)
{
    QTemporaryDir folder;
    const UpgradeRecords records("SN/1", folder.path().toStdString());
    records.write_pending("CFG", "FW", "PV");
    EXPECT_EQ(read_whole_file(records.pending_path()), (Bytes{'C', 'F', 'G', '\n', 'F', 'W', '\n', 'P', 'V'}));
    EXPECT_EQ(records.pending_path().filename(), "check_SN_1");
    EXPECT_EQ(records.read_pending(), (std::vector<std::string>{"CFG", "FW", "PV"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records.pending_path().parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
    EXPECT_EQ(records.delete_pending(), std::filesystem::canonical(folder.path().toStdString()) / "temp" / "check_SN_1");
    EXPECT_FALSE(records.delete_pending());

    records.write_loader_identity("A", "B", "C");
    EXPECT_EQ(read_whole_file(records.loader_identity_path()), (Bytes{'A', '_', 'B', '_', 'C'}));
    replace_file(records.loader_identity_path(), Bytes{'\n', 'A', '_', 'B', '_', 'C', '\n'});
    EXPECT_EQ(records.read_loader_identity(), (std::vector<std::string>{"A", "B", "C"}));
    replace_file(records.loader_identity_path(), Bytes{'A', '_', 'B'});
    EXPECT_THROW(records.read_loader_identity(), std::runtime_error);
}
