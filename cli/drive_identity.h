#pragma once
// What a drive says about itself in its basic information ("info -b"): project, firmware and
// product version, and whether it runs its loader.

#include "cli/drive_context.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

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

// Asks every drive's worker for its basic information, several drives at a time; the answers in
// the order of `drives`.
std::vector<DriveIdentity> read_identities(const std::vector<FoundDrive>& drives);

nlohmann::ordered_json identity_json(const DriveIdentity& identity);

}  // namespace ondrel::cli
