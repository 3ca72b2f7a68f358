#pragma once
// Where the drive commands find their drives: the machine's own devices, or the emulated bay
// of the demo (--demo). Installing a platform sets the device, system and clock seams, the keys
// and the tool's identity for the rest of the process.

#include <functional>
#include <string>
#include <vector>

namespace ondrel::cli {

struct DrivePlatform {
    // Installs the seams for the real machine (demo false) or the demo bay (demo true), in the
    // working folder already entered; answers notes for the main log (problems with the keys or
    // the maker's identity, never a key).
    std::function<std::vector<std::string>(bool demo)> install;
};

// The platform of the program: real devices, or the demo bay.
DrivePlatform default_drive_platform();

// The platform the drive commands use; tests put their own bay in place with set_drive_platform.
const DrivePlatform& drive_platform();
void set_drive_platform(DrivePlatform platform);

}  // namespace ondrel::cli
