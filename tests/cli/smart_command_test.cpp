// ondrel-cli smart: the SMART record with its overall health, readably and as JSON.
#include "cli_bay.h"

using namespace ondrel::emulator;
using Json = nlohmann::ordered_json;

// Gives each test one drive of either kind: P4SMT001, whose record the NVMe test reads, and
// S4SMT001, whose record is the SATA attribute list.
class SmartCommand : public CliBayTest {
protected:
    void SetUp() override
    {
        CliBayTest::SetUp();
        add_vt(VtProject::p4, VtMode::user, "P4SMT001");
        add_sx(SxProject::s4, SxMode::user, "S4SMT001");
    }
};

TEST_F(SmartCommand, SataAttributesComeAsAListWithTheOverallHealth)
{
    const CliResult result = cli({"smart", "--json", "S4SMT001"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Json is ordered_json, which keeps keys in the order they were inserted instead of sorting
    // them; the exact key list compared below depends on that.
    const Json document = result.json();
    EXPECT_EQ(document["health"]["overall"], "good");
    EXPECT_EQ(document["health"]["drive_health"], "good");
    const Json& attributes = document["record"]["standard_smart"];
    ASSERT_TRUE(attributes.is_array()) << attributes.dump();
    // An empty list would skip the per-attribute checks in the loop, so the test stops here.
    ASSERT_FALSE(attributes.empty());
    bool has_power_on_hours = false;
    for (const Json& attribute : attributes) {
        std::vector<std::string> keys;
        for (auto field = attribute.begin(); field != attribute.end(); ++field) {
            keys.push_back(field.key());
        }
        // Comparing the whole list checks names and order at once: a missing, extra or moved field
        // fails.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "value", "worst", "threshold", "raw", "flags"}));
        // The key stays in the object with a null value rather than being left out.
        EXPECT_TRUE(attribute["threshold"].is_null());
        EXPECT_LE(attribute["value"].get<int>(), 255);
        // Id and name must match on the same attribute; once one did, the flag stays true for the
        // rest of the loop.
        has_power_on_hours =
            has_power_on_hours || (attribute["id"] == 9 && attribute["name"] == "Power On Hours Count");
    }
    EXPECT_TRUE(has_power_on_hours) << attributes.dump();

    const CliResult readable = cli({"smart", "S4SMT001"});
    ASSERT_EQ(readable.status, 0) << readable.err;
    // The line break and two blanks in front pin this to an indented line of its own, and the line
    // break behind rules out more text after "good".
    EXPECT_NE(readable.out.find("\n  overall health: good\n"), std::string::npos) << readable.out;
    EXPECT_NE(readable.out.find("Power On Hours Count"), std::string::npos) << readable.out;
}

TEST_F(SmartCommand, NvmeKeysAreSnakeCaseWithTemperaturesInTheirUnit)
{
    const CliResult result = cli({"smart", "--json", "P4SMT001"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json document = result.json();
    EXPECT_EQ(document["health"]["overall"], "good");
    const Json& standard = document["record"]["standard_smart"];
    EXPECT_TRUE(standard.contains("critical_warning")) << standard.dump();
    EXPECT_TRUE(standard.contains("temperature_celsius")) << standard.dump();
    // The JSON must not carry the capitalised spelling beside the snake_case key that names the
    // unit.
    EXPECT_FALSE(standard.contains("Temperature"));

    const CliResult readable = cli({"smart", "P4SMT001"});
    EXPECT_NE(readable.out.find("Critical warning: 0"), std::string::npos) << "people read the drive's labels";
}
