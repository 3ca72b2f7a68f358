#pragma once
// Which package entries fit a drive: the binary type of an image against the drive's project,
// and a "disk info" item against the drive's configuration and versions or its serial number.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ondrel {

// A drive version that does not make a valid expression, or texts too long to search.
class match_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Longest firmware or product version, and longest "disk fw ver", that the match searches.
inline constexpr std::size_t MAX_MATCH_VERSION_LENGTH = 256;
inline constexpr std::size_t MAX_DISK_FW_VER_LENGTH = 64 * 1024;

// What the match knows of a drive.
struct DriveVersions {
    std::string serial_number;
    std::string config;            // C
    std::string firmware_version;  // F
    std::string product_version;   // V
};

// True when an image of `type` fits a drive of `project`: for a SATA loader ("S4/S5/S6") any
// type naming S4, S5 or S6 in any letter case; otherwise a type holding the project exactly.
bool binary_type_matches(const std::string& project, const std::string& type);

// With configuration and both versions known: the item's "disk config" equals C in upper case
// and its "disk fw ver" holds a match, ignoring case, of the expression F|V (the versions taken
// as expression text). Otherwise: the item's non-empty "disk sn prefix" begins the serial
// number, both in upper case. Raises match_error for an invalid expression.
bool disk_info_matches(const nlohmann::ordered_json& item, const DriveVersions& drive);
bool has_all_versions(const DriveVersions& drive);

// A text entry of a package object, read in place (images are megabytes of text); empty when
// absent or not a text.
const std::string& text_of(const nlohmann::ordered_json& object, const char* key);
// A boolean entry of a package object; false when absent.
bool flag_of(const nlohmann::ordered_json& object, const char* key);

}  // namespace ondrel
