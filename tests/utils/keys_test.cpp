/*
 * Checks load_keys against key files that the tests write with one random hex value per key name.
 * The fixture keeps the intended content in config; a test changes it or a copy, writes it with
 * write_config, then loads it and looks at the errors, the warnings and the keys that came
 * through. Errors stand for a file or entry that could not be used, while warnings leave the keys
 * loaded. Many tests also search the messages for the start of a configured value, because a
 * message must not give a key away.
 */
#include "crypto_test_support.h"

#include "utils/hex.h"
#include "utils/keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The order matters: the test of a missing file compares this list element by element with what
// missing() returns.
const char* const key_names[] = {"fwb_key",           "vda_key",        "nvme_unlock_data_key", "nvme_unlock_tweak_key",
                                 "nvme_unlock_tweak", "sata_unlock_key"};

class KeysTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so changes to config or to the
    // folder's mode don't reach the next one.
    KeysTest()
    {
        for (const char* name : key_names) {
            // The tweak takes 16 bytes, written as 32 hex digits; the other five take 32 bytes,
            // written as 64.
            const std::size_t size = std::string(name) == "nvme_unlock_tweak" ? 16 : 32;
            config[name] = to_hex(random_bytes(size));
        }
    }

    // The mode is set by chmod after writing because the mode a file is created with depends on
    // the umask. The default 0600 gives group and others no access, so tests about the content see
    // no permission warning.
    void write_config(const std::string& content, mode_t mode = 0600) const
    {
        write_file(path, content);
        ::chmod(path.c_str(), mode);
    }

    KeysConfig load() const { return load_keys(path); }

    // No message may show any configured value, in either case.
    void expect_no_value_in(const KeysConfig& loaded) const
    {
        std::vector<std::string> messages = loaded.errors;
        // Errors and warnings are searched alike, since either could quote an entry.
        messages.insert(messages.end(), loaded.warnings.begin(), loaded.warnings.end());
        for (const auto& message : messages) {
            for (const auto& entry : config.items()) {
                // A short value could turn up in a message by chance, and a value that is no
                // string cannot be read as one.
                if (!entry.value().is_string() || entry.value().get<std::string>().size() < 8)
                    continue;
                std::string value = entry.value().get<std::string>();
                // The first 8 characters are enough to catch a message that quotes only the
                // beginning of a value.
                EXPECT_EQ(message.find(value.substr(0, 8)), std::string::npos) << message;
                std::transform(value.begin(), value.end(), value.begin(), ::toupper);
                EXPECT_EQ(message.find(value.substr(0, 8)), std::string::npos) << message;
            }
        }
    }

    // The folder must stay declared before path, whose initializer uses it: members are
    // initialized in the order of their declaration.
    TemporaryFolder folder;
    std::filesystem::path path = folder.path() / "keys.json";
    nlohmann::ordered_json config;
};

}  // namespace

TEST_F(KeysTest, LoadsEveryKeyOfAPrivateFile)
{
    write_config(config.dump(2));
    const KeysConfig loaded = load();

    EXPECT_TRUE(loaded.errors.empty());
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_TRUE(loaded.keys.complete());
    // The loaded bytes go back through to_hex, which also made the configured text, so the two
    // compare equal without regard to which case it writes.
    EXPECT_EQ(to_hex(Bytes(loaded.keys.vda_key->begin(), loaded.keys.vda_key->end())), config["vda_key"]);
    EXPECT_EQ(to_hex(Bytes(loaded.keys.nvme_unlock_tweak->begin(), loaded.keys.nvme_unlock_tweak->end())),
              config["nvme_unlock_tweak"]);
}

TEST_F(KeysTest, UpperCaseHexIsAccepted)
{
    std::string value = config["sata_unlock_key"];
    std::transform(value.begin(), value.end(), value.begin(), ::toupper);
    config["sata_unlock_key"] = value;
    write_config(config.dump());
    const KeysConfig loaded = load();
    EXPECT_TRUE(loaded.errors.empty());
    EXPECT_TRUE(loaded.keys.sata_unlock_key.has_value());
}

TEST_F(KeysTest, WarnsWhenOthersCanReadTheFile)
{
    // 0644 adds only the read bits of group and others, so exactly one warning is due and the keys
    // still load.
    write_config(config.dump(), 0644);
    const KeysConfig loaded = load();

    EXPECT_TRUE(loaded.errors.empty());
    ASSERT_EQ(loaded.warnings.size(), 1U);
    EXPECT_NE(loaded.warnings[0].find("readable by group or others"), std::string::npos) << loaded.warnings[0];
    EXPECT_TRUE(loaded.keys.complete());
}

TEST_F(KeysTest, AMissingFileLeavesEveryKeyMissing)
{
    // Nothing has been written yet, so path names no file. That gives one error for the file, not
    // one for each of the six keys.
    const KeysConfig loaded = load();

    ASSERT_EQ(loaded.errors.size(), 1U);
    EXPECT_NE(loaded.errors[0].find("is missing"), std::string::npos) << loaded.errors[0];
    EXPECT_EQ(loaded.keys.missing(), std::vector<std::string>(std::begin(key_names), std::end(key_names)));
    EXPECT_THROW(require_key(loaded.keys.vda_key, "vda_key"), missing_key_error);
}

TEST_F(KeysTest, AFileThatIsNotAJsonObjectIsReportedWithoutItsContent)
{
    const std::string secret_looking = config["fwb_key"];
    // The first text has the value without quotes, a syntax error at the very place where a
    // parser's message would quote what it last read. The second is valid JSON but an array, and
    // the third is empty.
    for (const std::string& content :
         {"{\"fwb_key\": " + secret_looking + "}", std::string("[1, 2]"), std::string("")}) {
        write_config(content);
        const KeysConfig loaded = load();
        ASSERT_EQ(loaded.errors.size(), 1U) << content;
        EXPECT_EQ(loaded.errors[0].find(secret_looking.substr(0, 8)), std::string::npos) << loaded.errors[0];
        EXPECT_EQ(loaded.keys.missing().size(), 6U);
    }
}

TEST_F(KeysTest, EachBadEntryIsNamedAndTheOthersStillLoad)
{
    struct Case {
        const char* name;
        nlohmann::ordered_json value;  // null: the entry is left out
        const char* says;
    };
    const std::string good = config["vda_key"];
    // Each value breaks one rule only. Putting "zz" over the first two digits, or a space over the
    // digit at index 30, keeps the length at 64, so only the digit check can object; cutting to 62
    // or adding "00" to make 66 leaves valid digits, so only the length can.
    const Case cases[] = {
        {"vda_key", nullptr, "\"vda_key\" is missing"},
        {"vda_key", "zz" + good.substr(2), "not a hex string"},
        {"vda_key", good.substr(0, 62), "must be 64 hex digits (32 bytes), not 62"},
        {"vda_key", good + "00", "must be 64 hex digits"},
        {"nvme_unlock_tweak", good, "must be 32 hex digits (16 bytes), not 64"},
        {"sata_unlock_key", 12345, "must be a string"},
        {"fwb_key", good.substr(0, 30) + " " + good.substr(31), "not a hex string"},
    };
    for (const Case& c : cases) {
        // Starting again from the intact config gives each round a single fault, which is why one
        // error and one missing key are expected.
        nlohmann::ordered_json changed = config;
        if (c.value.is_null()) {
            changed.erase(c.name);
        } else {
            changed[c.name] = c.value;
        }
        write_config(changed.dump());
        const KeysConfig loaded = load();

        ASSERT_EQ(loaded.errors.size(), 1U) << c.name;
        EXPECT_NE(loaded.errors[0].find(c.says), std::string::npos) << loaded.errors[0];
        EXPECT_NE(loaded.errors[0].find(c.name), std::string::npos) << loaded.errors[0];
        EXPECT_EQ(loaded.keys.missing(), std::vector<std::string>{c.name});
        expect_no_value_in(loaded);
    }
}

TEST_F(KeysTest, UnknownEntriesAreWarnedAbout)
{
    // The correct vda_key stays beside the misspelled one, so no key is missing and the warning
    // stands alone.
    config["vda_kye"] = config["vda_key"];
    write_config(config.dump());
    const KeysConfig loaded = load();

    EXPECT_TRUE(loaded.errors.empty());
    ASSERT_EQ(loaded.warnings.size(), 1U);
    EXPECT_NE(loaded.warnings[0].find("\"vda_kye\""), std::string::npos);
    expect_no_value_in(loaded);
}

TEST_F(KeysTest, HostileKeyFilesAreReportedNeverFatalNeverEchoed)
{
    const std::string secret_looking = config["fwb_key"];
    // The number 1e999 is correct JSON but overflows a double, which the JSON library raises as
    // out_of_range and not as a parse error. The run of 70 * 1024 letters "a" consists of valid
    // hex digits, so only its size is wrong.
    const std::string cases[] = {
        "{\"fwb_key\": 1e999}",
        "{\"fwb_key\": -1e999, \"vda_key\": \"" + secret_looking + "\"}",
        "{\"fwb_key\": \"" + secret_looking + "\xff\"}",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"fwb_key\": \"" + std::string(70 * 1024, 'a') + "\"}",
        std::string("{\"fwb_key\": \"\0\"}", 15),
    };
    for (const std::string& content : cases) {
        write_config(content);
        // Declared outside the macro, whose statement has a scope of its own, so that the checks
        // below can use the result.
        KeysConfig loaded;
        ASSERT_NO_THROW(loaded = load()) << content.substr(0, 40);
        ASSERT_FALSE(loaded.errors.empty()) << content.substr(0, 40);
        for (const auto& message : loaded.errors) {
            EXPECT_EQ(message.find(secret_looking.substr(0, 8)), std::string::npos) << message;
            EXPECT_EQ(message.find("1e999"), std::string::npos) << message;
        }
        EXPECT_FALSE(loaded.keys.fwb_key.has_value());
    }
}

TEST_F(KeysTest, UnknownEntriesAreNamedOnlyWhenTheyCannotBeKeys)
{
    // The name of an unknown entry may itself be a key in the wrong place. It is therefore
    // expected in the warning only for names like "vda_kye", which is short, printable and not
    // purely hexadecimal; the others still get a warning, without the name.
    const struct {
        std::string name;
        bool named;
    } cases[] = {
        {"vda_kye", true},
        {"comment", true},
        {config["vda_key"], false},                             // a key pasted as a name
        {std::string(config["vda_key"]).substr(0, 12), false},  // short but hexadecimal
        {"deadbeef", false},
        {std::string(40, 'x'), false},  // too long to be a plain typo
        {"line\nbreak", false},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json changed = config;
        changed[c.name] = "1";
        write_config(changed.dump());
        const KeysConfig loaded = load();
        ASSERT_EQ(loaded.warnings.size(), 1U) << c.name;
        EXPECT_NE(loaded.warnings[0].find("unknown entry"), std::string::npos) << loaded.warnings[0];
        EXPECT_EQ(loaded.warnings[0].find("\"" + c.name + "\"") != std::string::npos, c.named) << loaded.warnings[0];
        // config still holds the vda_key that one case uses as a name, so this also finds a
        // warning that quotes only part of it.
        expect_no_value_in(loaded);
    }
}

TEST_F(KeysTest, WarnsWhenOthersCanWriteTheFileOrItsFolder)
{
    // 0620 lets the group write but not read, which keeps the warning about reading out of the
    // count.
    write_config(config.dump(), 0620);
    KeysConfig loaded = load();
    ASSERT_EQ(loaded.warnings.size(), 1U);
    EXPECT_NE(loaded.warnings[0].find("can be written by group or others"), std::string::npos) << loaded.warnings[0];
    EXPECT_TRUE(loaded.keys.complete());

    // Writing again with the default mode takes the file back to 0600, so that the folder is the
    // only thing left to warn about.
    write_config(config.dump());
    ::chmod(folder.path().c_str(), 0777);
    // The folder gets its mode back before the checks, because a failing ASSERT leaves the
    // function at once.
    loaded = load();
    ::chmod(folder.path().c_str(), 0700);
    ASSERT_EQ(loaded.warnings.size(), 1U);
    EXPECT_NE(loaded.warnings[0].find("The folder " + folder.path().string()), std::string::npos) << loaded.warnings[0];
}
