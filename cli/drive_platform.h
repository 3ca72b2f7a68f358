#pragma once
// Where the drive commands find their drives: the machine's own devices, or the emulated bay
// of the demo (--demo). Installing a platform sets the device, system and clock seams, the keys
// and the tool's identity for the rest of the process.

#include "demo/demo_bay_choice.h"
#include "utils/clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ondrel::cli {

// A platform in place for one command.
struct InstalledPlatform {
    // Notes for the main log (problems with the keys or the maker's identity, never a key).
    std::vector<std::string> notes;
    // Called once the command is done with the drives; answers notes for the main log. The demo
    // switches its computer off here, so its drives keep what they now hold for the next run.
    std::function<std::vector<std::string>()> finish;
};

// The platform a command asks for: the machine's own devices, or a bay of the demo.
struct PlatformChoice {
    bool demo = false;
    emulator::DemoBayChoice demo_bay = emulator::DemoBayChoice::bench;
};

struct DrivePlatform {
    // Installs the seams for the real machine or the chosen demo bay, in the working folder
    // already entered.
    std::function<InstalledPlatform(const PlatformChoice& choice)> install;
};

// The platform of the program: real devices, or the demo bay on the demo's fast clock, or on
// `demo_clock` when one is given.
DrivePlatform default_drive_platform(std::shared_ptr<Clock> demo_clock = nullptr);

// The platform the drive commands use; tests put their own bay in place with set_drive_platform.
const DrivePlatform& drive_platform();
void set_drive_platform(DrivePlatform platform);

}  // namespace ondrel::cli
