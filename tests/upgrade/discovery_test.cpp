/*
 * Runs the search for upgrade packages over a folder of sealed files and checks which packages
 * come back, under which paths, and what is logged. Each test writes its files below "fwb", calls
 * `discover`, and reads the returned map and the collected log lines. A package that cannot be
 * used is logged and left out, and the search goes on with the others.
 */
#include "upgrade/package_discovery.h"

#include "package_fixture.h"

#include <QDir>

using namespace ondrel;

namespace {
// Json::array is spelled out because nlohmann's JSON turns a braced list of pairs with string keys
// into an object, and these places need lists.
const PackageFolderTest::Json one_entry = PackageFolderTest::Json::array(
    {PackageFolderTest::entry(PackageFolderTest::bins("C1", "F1", "PV1", "P3"),
                              PackageFolderTest::Json::array({{{"disk config", "C0"}, {"disk fw ver", "F0"}}}))});
}  // namespace

class Discovery : public PackageFolderTest {
protected:
    void SetUp() override
    {
        // The tests search the relative path "fwb", and the log shows paths relative to the
        // working directory. That directory belongs to the whole process, so TearDown puts the old
        // one back.
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

    PackageMap discover() { return check_upgrade_files("fwb", key(), log).packages; }
    std::string full(const std::string& relative) const
    {
        // Resolves links the way the map's keys do, also when the test folder itself lies behind
        // one. The file must exist, or `canonical` throws.
        return std::filesystem::canonical(root() / relative).string();
    }

    QString previous;
};

TEST_F(Discovery, FindsPackagesInSubFoldersAndKeysThemByResolvedPath)
{
    write_package("fwb/a.fwb", package(one_entry));
    write_package("fwb/one/two/deep.fwb", package(one_entry, "1.10.0"));
    // The suffix is matched by case, so this file does not appear in the list of found files.
    write_package("fwb/UPPER.FWB", package(one_entry));
    write_bytes("fwb/notes.txt", {1});
    std::filesystem::create_directory_symlink(fwb() / "one", fwb() / "z_link");  // folders behind links are not walked
    std::filesystem::create_symlink(fwb() / "a.fwb", fwb() / "z_same.fwb");      // a link to a.fwb is a.fwb again

    const PackageMap packages = discover();
    // Three files are found but two packages remain: z_same.fwb resolves to a.fwb's path and so
    // falls on the same key.
    ASSERT_EQ(packages.size(), 2U);
    EXPECT_EQ(packages.begin().key(), full("fwb/a.fwb"));
    EXPECT_TRUE(packages.contains(full("fwb/one/two/deep.fwb")));
    EXPECT_EQ(packages.at(full("fwb/a.fwb")), one_entry);
    EXPECT_EQ(lines.at(0), "Searching upgrade files under fwb folder");
    EXPECT_EQ(lines.at(1), ".fwb files has been found are: ['fwb/a.fwb', 'fwb/one/two/deep.fwb', 'fwb/z_same.fwb']");
    EXPECT_EQ(lines.at(2), "Parsing file: " + full("fwb/a.fwb"));
    EXPECT_EQ(lines.at(3), "Package version:1.0.0; Package type:upgrade");
}

TEST_F(Discovery, VersionAndTypeRules)
{
    // Version 0.9 is too low, and "Upgrade" fails because the type is compared by case. The short
    // version "2" is accepted as at least 1.0.0.
    write_package("fwb/old.fwb", package(one_entry, "0.9"));
    write_package("fwb/capital.fwb", package(one_entry, "1.0.0", "Upgrade"));
    write_package("fwb/two.fwb", package(one_entry, "2"));
    const PackageMap packages = discover();
    ASSERT_EQ(packages.size(), 1U);
    EXPECT_TRUE(packages.contains(full("fwb/two.fwb")));
    EXPECT_TRUE(logged("Package version:0.9; Package type:upgrade"));
    EXPECT_TRUE(logged("Package version:1.0.0; Package type:Upgrade"));
    // One refusal for each of the two packages left out; the accepted one adds none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Package is not valid for Ondrel Tool, version should be >=1.0.0, type should = upgrade"),
              2);
}

TEST_F(Discovery, EveryBrokenPackageIsLoggedAndSkipped)
{
    auto other_key = key();
    // A single flipped bit makes it a different key, so decryption yields no usable text.
    other_key[0] ^= 1;
    Json numeric = package(one_entry);
    numeric["version"] = 1;
    Json no_files = package(one_entry);
    no_files.erase("files");
    Json bad_entry = package(Json::array({Json{{"product bins", {{"user bin", 7}}}}}));
    Json bad_item = package(Json::array({entry(bins("C", "F", "P", "P3"), Json::array({{{"is compatible", "yes"}}}))}));
    // Megabytes where a few words belong: refused, and never copied whole into the log.
    const std::string megabyte(1u << 20, '9');
    // As a version, a row of nines would pass "at least 1.0.0" by value, so its length is what
    // must be refused.
    Json huge_version = package(one_entry, megabyte);
    Json huge_type = package(one_entry, "1.0.0", megabyte);
    Json huge_field = package(Json::array({entry(bins("C", "F", megabyte, "P3"), Json::array())}));
    Json huge_item =
        package(Json::array({entry(bins("C", "F", "P", "P3"), Json::array({{{"disk config", megabyte}}}))}));
    // The files break at successive stages: the key, the length (100 is no multiple of the 16-byte
    // cipher block), UTF-8, JSON syntax, the outer type, then single fields. The malformed texts
    // are padded and encrypted by hand because a Json value cannot hold them.
    const std::vector<std::pair<std::string, Bytes>> broken = {
        {"fwb/b_wrong_key.fwb", seal_record(package(one_entry), other_key)},
        {"fwb/c_length.fwb", Bytes(100, 0x41)},
        {"fwb/d_not_utf8.fwb", encrypt_data(pad("{\"version\": \"1.0.0\", \"x\": \"\xff\"}"), key())},
        {"fwb/e_not_json.fwb", encrypt_data(pad("{\"version\": "), key())},
        {"fwb/f_array.fwb", encrypt_data(pad("[1, 2]"), key())},
        {"fwb/g_numeric.fwb", seal_record(numeric, key())},
        {"fwb/h_no_files.fwb", seal_record(no_files, key())},
        {"fwb/i_bad_entry.fwb", seal_record(bad_entry, key())},
        {"fwb/j_bad_item.fwb", seal_record(bad_item, key())},
        {"fwb/k_empty.fwb", {}},
        {"fwb/l_huge_version.fwb", seal_record(huge_version, key())},
        {"fwb/m_huge_field.fwb", seal_record(huge_field, key())},
        {"fwb/n_huge_item.fwb", seal_record(huge_item, key())},
    };
    for (const auto& [path, bytes] : broken) {
        write_bytes(path, bytes);
    }
    // Its name sorts after the broken ones, so finding it shows that they did not end the search.
    write_package("fwb/z_good.fwb", package(one_entry));

    const PackageMap packages = discover();
    ASSERT_EQ(packages.size(), 1U);
    EXPECT_TRUE(packages.contains(full("fwb/z_good.fwb")));
    for (const auto& [path, bytes] : broken) {
        const auto failed = std::find(lines.begin(), lines.end(), "Parse file: " + full(path) + " failed");
        // These must be ASSERTs: without a match, or with the match on the last line, reading the
        // line after it would run past the end.
        ASSERT_NE(failed, lines.end()) << path;
        ASSERT_NE(failed + 1, lines.end());
        EXPECT_FALSE((failed + 1)->empty()) << "the failure's description follows";
    }
    // Kept out of the table because the loop above demands a "failed" line for each entry; here
    // only the length of the log lines matters.
    write_package("fwb/o_huge_type.fwb", huge_type);
    discover();
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 80);
    }
}

TEST_F(Discovery, WithoutThePackageKeyEveryPackageFails)
{
    write_package("fwb/a.fwb", package(one_entry));
    // A missing key does not throw. The map is empty, and the last log line names the key that is
    // needed.
    EXPECT_TRUE(check_upgrade_files("fwb", std::nullopt, log).packages.empty());
    EXPECT_NE(lines.back().find("fwb_key"), std::string::npos);
}

TEST_F(Discovery, AnEmptyOrMissingFolderGivesAnEmptyMap)
{
    // This test writes no package; the list of found files is still logged, as an empty one.
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(lines.at(1), ".fwb files has been found are: []");
}
