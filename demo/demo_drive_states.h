#pragma once
// The demo's drives outlive a run of the demo: what every maker drive of the bay runs (user
// firmware or loader, firmware version, configuration, product version) is kept in one small
// JSON file of the demo's working directory, so an upgrade that needs a computer restart can be
// finished after the demo starts again.
//
//     {"drives": {"P3B21450002281": {"mode": "user", "firmware version": "VTP3FW2281",
//                                    "configuration": "P3CFG01", "product version": "3.1.0.1"}}}

#include "emulator/drive_bay.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ondrel::emulator {

inline constexpr const char* DEMO_DRIVE_STATES_FILE = "demo-drives.json";
// The large bay's drives, kept apart from the demo bench's.
inline constexpr const char* LARGE_BAY_DRIVE_STATES_FILE = "demo-drives-24.json";

// What switching the computer off and on does to the drives: each powers up anew and starts
// what it holds (committed, burned or downloaded images take effect).
void power_cycle_drives(DriveBay& bay);

// Writes the state of every maker drive of the bay to `file` through a temporary file and a
// rename, so the file is never left half-written. Throws std::system_error when it cannot.
void save_drive_states(const std::filesystem::path& file, DriveBay& bay);

// Gives the drives of the bay the states kept in `file`: all of them, or, when the file cannot be
// read or is no valid state file, none; the answer then says why. A missing file is no problem.
// Drives the file does not name keep their state; states of drives not in the bay are left out.
std::optional<std::string> restore_drive_states(const std::filesystem::path& file, DriveBay& bay);

}  // namespace ondrel::emulator
