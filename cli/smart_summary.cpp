/*
 * Reshapes SMART records and derives a health verdict from them. with_attribute_list works on
 * records without a "type", while the critical-warning bits are read from those of type "NVME", so
 * neither path disturbs the other. The verdict is gathered once in a SmartHealth by
 * overall_health; health_json and health_line only render it, for scripts and for people.
 */
#include "cli/smart_summary.h"

#include <array>
#include <cstdint>

namespace ondrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// The critical-warning bits of an NVMe drive, bit 0 first.
constexpr std::array<const char*, 5> CRITICAL_WARNINGS = {
    "available spare below its threshold", "temperature outside its limits", "reliability degraded",
    "media placed in read-only mode", "volatile memory backup failed"};

constexpr int MAX_ATTRIBUTE_NUMBER = 255;

// True when every key is a number of one to three digits up to the limit and every value is an
// object. Length and digits are tested before stoi, which therefore neither throws nor overflows:
// "256" is refused by its value, "1000" by its length.
bool is_attribute_table(const Json& standard)
{
    if (!standard.is_object() || standard.empty()) {
        return false;
    }
    for (auto entry = standard.begin(); entry != standard.end(); ++entry) {
        const std::string& key = entry.key();
        if (key.empty() || key.size() > 3 || key.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(key) > MAX_ATTRIBUTE_NUMBER || !entry.value().is_object()) {
            return false;
        }
    }
    return true;
}

// A missing entry becomes null, so each attribute in the list has the same keys whatever the drive
// left out.
Json field(const Json& attribute, const char* name)
{
    const auto found = attribute.find(name);
    return found == attribute.end() ? Json(nullptr) : *found;
}

// Expects a table that is_attribute_table has accepted, as stoi would throw on a key that is not a
// number.
Json attribute_list(const Json& standard)
{
    Json list = Json::array();
    for (auto entry = standard.begin(); entry != standard.end(); ++entry) {
        const Json& attribute = entry.value();
        list.push_back({{"id", std::stoi(entry.key())},
                        {"name", field(attribute, "desc")},
                        {"value", field(attribute, "nominal")},
                        {"worst", field(attribute, "worst")},
                        {"threshold", nullptr},
                        {"raw", field(attribute, "raw")},
                        {"flags", field(attribute, "flag")}});
    }
    return list;
}

// Matches the exact lower-case words; any other answer gives -1, which overall_health turns into
// "unknown".
int rank(const std::string& verdict)
{
    return verdict == "good" ? 0 : verdict == "warning" ? 1 : verdict == "bad" ? 2 : -1;
}

std::vector<std::string> critical_warnings_of(const Json& smart_record)
{
    std::vector<std::string> warnings;
    if (!smart_record.is_object() || smart_record.value("type", Json()) != "NVME") {
        return warnings;
    }
    const Json standard = smart_record.value("standard smart", Json::object());
    const Json bits = standard.is_object() ? standard.value("Critical warning", Json()) : Json();
    // A missing, fractional or negative value counts as no warnings, not as an error.
    if (!bits.is_number_integer() || bits.get<std::int64_t>() < 0) {
        return warnings;
    }
    const auto value = bits.get<std::uint64_t>();
    for (std::size_t bit = 0; bit < CRITICAL_WARNINGS.size(); ++bit) {
        // A value of 5 has bits 0 and 2 set and gives the spare and the reliability warnings. Bits
        // above the table's last entry are ignored, so 32 alone gives none.
        if ((value >> bit) & 1U) {
            warnings.emplace_back(CRITICAL_WARNINGS[bit]);
        }
    }
    return warnings;
}

}  // namespace

Json with_attribute_list(const Json& smart_record)
{
    // The order of the tests matters: contains("standard smart") must hold before the const record
    // is indexed, which requires the key to exist.
    if (!smart_record.is_object() || smart_record.contains("type") || !smart_record.contains("standard smart") ||
        !is_attribute_table(smart_record["standard smart"])) {
        return smart_record;
    }
    Json shaped = smart_record;
    shaped["standard smart"] = attribute_list(smart_record["standard smart"]);
    return shaped;
}

SmartHealth overall_health(const Json& smart_record, const std::optional<std::string>& drive_health,
                           const std::string& note)
{
    SmartHealth health;
    health.drive_health = drive_health;
    health.note = note;
    health.critical_warnings = critical_warnings_of(smart_record);
    const int drive_rank = drive_health ? rank(*drive_health) : -1;
    // A warning bit outranks the drive's own answer, even "good" or a failed check. Without one, a
    // missing or unrecognised answer gives "unknown", and otherwise the drive's word is taken
    // over.
    if (!health.critical_warnings.empty()) {
        health.overall = "bad";
    } else if (drive_rank < 0) {
        health.overall = "unknown";
    } else {
        health.overall = *drive_health;
    }
    return health;
}

Json health_json(const SmartHealth& health)
{
    Json json = {{"overall", health.overall},
                 {"drive_health", health.drive_health ? Json(*health.drive_health) : Json(nullptr)},
                 {"critical_warnings", health.critical_warnings}};
    // The "note" key is left out when there is nothing to say, whereas "drive_health" is always
    // present and null when the check failed.
    if (!health.note.empty()) {
        json["note"] = health.note;
    }
    return json;
}

// Joins the warnings with ", " and sets the drive's answer off with "; ". With bit 0 set and the
// answer "warning" the line reads "overall health: bad (critical warning: available spare below
// its threshold; the drive's health check: warning)". An answer of "good" adds nothing.
std::string health_line(const SmartHealth& health)
{
    std::string line = "overall health: " + health.overall;
    std::string basis;
    for (const std::string& warning : health.critical_warnings) {
        basis += (basis.empty() ? "critical warning: " : ", ") + warning;
    }
    if (!health.drive_health) {
        basis += (basis.empty() ? "" : "; ") + std::string("the drive's health check failed: ") + health.note;
    } else if (*health.drive_health != "good") {
        basis += (basis.empty() ? "" : "; ") + std::string("the drive's health check: ") + *health.drive_health;
    }
    return basis.empty() ? line : line + " (" + basis + ")";
}

}  // namespace ondrel::cli
