#pragma once
// What a drive says about itself in its basic information ("info -b"): project, firmware and
// product version, and whether it runs its loader.

#include "cli/drive_context.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ondrel::cli {

struct DriveIdentity {
    std::string node;
    std::string serial;
    std::string group;  // "system", "user" or "loader"
    std::string bus;
    std::string project;
    std::string mode;  // "user" or "loader"
    std::string firmware;
    std::string product_version;
    std::string problem;  // why the basic information could not be read, or empty
};

// Asks the drive's worker for its basic information.
DriveIdentity read_identity(const FoundDrive& drive);

nlohmann::ordered_json identity_json(const DriveIdentity& identity);

}  // namespace ondrel::cli
