// The keys of the records inside --json documents, and what the smart command adds to its record.
#include "cli/record_json_keys.h"
#include "cli/smart_summary.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using ondrel::cli::SmartHealth;

// Feeds literal JSON records to the key and summary functions and compares whole results. Labels
// are turned into keys first on their own, then inside nested records, where units and name
// clashes come in. The smart tests check how SATA attributes are reshaped and how the overall
// verdict is reached; there the SmartHealth result goes on into health_line, so the data and the
// printed sentence are checked together.
TEST(RecordJsonKeys, LabelsBecomeSnakeCaseKeys)
{
    // A run of characters other than ASCII letters and digits becomes one underscore, and none is
    // kept at either end. In "count(No-NEO)" the opening bracket and the hyphen each give one and
    // the closing bracket gives none. A label with no letters or digits gives an empty key.
    const std::pair<const char*, const char*> cases[] = {
        {"Critical warning", "critical_warning"},
        {"NVMe received read LBA count", "nvme_received_read_lba_count"},
        {"Life time SATA downgrade count(No-NEO)", "life_time_sata_downgrade_count_no_neo"},
        {"MIN. board temperature", "min_board_temperature"},
        {"  spaced  out  ", "spaced_out"},
        {"9", "9"},
        {"Größe", "gr_e"},  // non-ASCII letters are separators
        {"(*)", ""},
    };
    for (const auto& [label, key] : cases) {
        EXPECT_EQ(ondrel::cli::snake_case_key(label), key) << label;
    }
}

TEST(RecordJsonKeys, TemperaturesCarryTheirUnitAndSameNamedKeysStayApart)
{
    // "300(27)" holds kelvin with Celsius in brackets and splits into two numeric fields, as 300 -
    // 273 = 27. The plain "Temperature" gains only a Celsius suffix, while the base constant and
    // the throttle threshold keep their names. The three labels in the list all become a_b, so the
    // later ones are numbered in order of appearance. "(*)" would have an empty key and gets "_"
    // instead.
    const Json record = Json::parse(R"json({
        "standard smart": {"Temperature": 37, "Warning temperature time(second)": 5},
        "runtime smart": {"Min NAND temperature": "300(27)", "Max CPU temperature": "0(-273)",
                          "Temperature base const": 40, "temperature throttle threshold": 350},
        "list": [{"A b": 1, "a-B": 2, "a_b": 3}],
        "(*)": "no letters"
})json");
    const Json expected = Json::parse(R"json({
        "standard_smart": {"temperature_celsius": 37, "warning_temperature_time_second": 5},
        "runtime_smart": {"min_nand_temperature_kelvin": 300, "min_nand_temperature_celsius": 27,
                          "max_cpu_temperature_kelvin": 0, "max_cpu_temperature_celsius": -273,
                          "temperature_base_const": 40, "temperature_throttle_threshold": 350},
        "list": [{"a_b": 1, "a_b_2": 2, "a_b_3": 3}],
        "_": "no letters"
    })json");
    // Comparing the dumped text makes field order count, and tells the number 300 from the string
    // "300".
    EXPECT_EQ(ondrel::cli::record_with_json_keys(record).dump(), expected.dump());
}

TEST(SmartSummary, SataAttributesBecomeAListAndOtherRecordsStayAsTheyAre)
{
    // Each attribute's key becomes a numeric id, and "nominal" becomes "value". The source has no
    // threshold, so null is expected rather than a made-up number.
    const Json sata = Json::parse(R"json({"standard smart": {
        "9": {"flag": 50, "nominal": 100, "worst": 99, "raw": 1200, "desc": "Power On Hours Count"},
        "194": {"flag": 34, "nominal": 65, "worst": 40, "raw": 35, "desc": "Temperature"}},
        "internal smart": {"Current board temperature": 38}})json");
    const Json expected = Json::parse(R"json([
        {"id": 9, "name": "Power On Hours Count", "value": 100, "worst": 99, "threshold": null, "raw": 1200, "flags": 50},
        {"id": 194, "name": "Temperature", "value": 65, "worst": 40, "threshold": null, "raw": 35, "flags": 34}])json");
    const Json shaped = ondrel::cli::with_attribute_list(sata);
    EXPECT_EQ(shaped["standard smart"].dump(), expected.dump());
    EXPECT_EQ(shaped["internal smart"], sata["internal smart"]);

    const Json nvme = Json::parse(R"json({"type": "NVME", "standard smart": {"Critical warning": 0}})json");
    // Neither entry has the shape of an attribute: "9" holds a bare number and "x" is not a
    // numeric id. The record must come back unchanged.
    const Json odd = Json::parse(R"json({"standard smart": {"9": 1, "x": {}}})json");
    EXPECT_EQ(ondrel::cli::with_attribute_list(nvme), nvme);
    EXPECT_EQ(ondrel::cli::with_attribute_list(odd), odd) << "not an attribute table";
}

TEST(SmartSummary, OverallHealthRestsOnTheDrivesCheckAndTheCriticalWarnings)
{
    const auto nvme = [](int bits) { return Json{{"type", "NVME"}, {"standard smart", {{"Critical warning", bits}}}}; };
    const Json sata = Json::parse(R"json({"standard smart": {}})json");
    struct Case {
        Json record;
        // Empty when the drive's check itself failed; the error text is then passed along with it.
        std::optional<std::string> drive_health;
        std::string overall;
        std::vector<std::string> warnings;
        std::string line;
    };
    // A critical warning makes the verdict bad even if the drive reports good: 0b00101 sets bits 0
    // and 2, which give the spare and reliability texts in that order. A failed check without
    // warnings is unknown, never good. "Unknown" is lowered in the verdict but keeps its spelling
    // in the sentence.
    const Case cases[] = {
        {nvme(0), "good", "good", {}, "overall health: good"},
        {sata, "warning", "warning", {}, "overall health: warning (the drive's health check: warning)"},
        {sata, "bad", "bad", {}, "overall health: bad (the drive's health check: bad)"},
        {sata, "Unknown", "unknown", {}, "overall health: unknown (the drive's health check: Unknown)"},
        {nvme(0b00101),
         "good",
         "bad",
         {"available spare below its threshold", "reliability degraded"},
         "overall health: bad (critical warning: available spare below its threshold, reliability degraded)"},
        {nvme(0b10000),
         std::nullopt,
         "bad",
         {"volatile memory backup failed"},
         "overall health: bad (critical warning: volatile memory backup failed; the drive's health check "
         "failed: timed out)"},
        {sata, std::nullopt, "unknown", {}, "overall health: unknown (the drive's health check failed: timed out)"},
    };
    for (const Case& item : cases) {
        const SmartHealth health =
            ondrel::cli::overall_health(item.record, item.drive_health, item.drive_health ? "" : "timed out");
        EXPECT_EQ(health.overall, item.overall) << item.line;
        EXPECT_EQ(health.critical_warnings, item.warnings) << item.line;
        EXPECT_EQ(ondrel::cli::health_line(health), item.line);
    }
}
