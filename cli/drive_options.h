#pragma once
// The options of the drive commands: the ones every drive command takes (--json, --quiet, --demo,
// --bay 24, --workdir DIR, --help) and the flags and valued options of the command itself.

#include "demo/demo_bay_choice.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ondrel::cli {

struct DriveOptionSpec {
    std::set<std::string> flags;   // e.g. "--all", "--yes"
    std::set<std::string> valued;  // e.g. "--package", "--index"
    std::size_t max_positionals = 1;
};

struct DriveOptions {
    bool json = false;
    bool quiet = false;  // --quiet: no progress is drawn
    bool demo = false;
    emulator::DemoBayChoice demo_bay = emulator::DemoBayChoice::bench;  // --bay 24: the large bay
    bool help = false;
    std::optional<std::string> workdir;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
    std::vector<std::string> positionals;

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> value(const std::string& name) const;
};

// Raises usage_error for an unknown option, a missing value or too many arguments.
DriveOptions parse_drive_options(const std::vector<std::string>& args, const DriveOptionSpec& spec);

// The lines every drive command's --help ends with.
extern const char* const COMMON_DRIVE_OPTIONS_HELP;

}  // namespace ondrel::cli
