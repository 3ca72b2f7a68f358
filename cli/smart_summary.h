#pragma once
// What the smart command adds to the drive's SMART record: the SATA attributes as a list, as
// the common disk tools give them, and one overall health verdict.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

// A SATA drive's "standard smart" (attribute number -> {"flag", "nominal", "worst", "raw",
// "desc"}) as a list of {"id", "name", "value", "worst", "threshold", "raw", "flags"} in the
// drive's order. "threshold" is null: the attribute thresholds are not read from the drive.
// Any other record comes back unchanged.
nlohmann::ordered_json with_attribute_list(const nlohmann::ordered_json& smart_record);

struct SmartHealth {
    std::string overall;                         // "good", "warning", "bad" or "unknown"
    std::optional<std::string> drive_health;     // the drive's own health check, when it answered
    std::vector<std::string> critical_warnings;  // the NVMe critical-warning bits that are set
    std::string note;                            // why the drive's health check is missing
};

// The verdict from the drive's health check answer (its "health" entry; std::nullopt with a
// note when the check failed) and, for an NVMe drive, the critical-warning bits of its SMART
// record: any such bit makes it "bad".
SmartHealth overall_health(const nlohmann::ordered_json& smart_record, const std::optional<std::string>& drive_health,
                           const std::string& note);

nlohmann::ordered_json health_json(const SmartHealth& health);
// "overall health: good", with what it rests on in brackets when that is not all good.
std::string health_line(const SmartHealth& health);

}  // namespace ondrel::cli
