/*
 * Maps the command-line value "24" to the large bay and each bay to its own states file, with the
 * bench's file as the fallback.
 */
#include "demo/demo_bay_choice.h"

#include "demo/demo_drive_states.h"

namespace ondrel::emulator {

std::optional<DemoBayChoice> demo_bay_named(const std::string& value)
{
    if (value == "24") {
        return DemoBayChoice::large;
    }
    return std::nullopt;
}

const char* demo_drive_states_file(DemoBayChoice choice)
{
    return choice == DemoBayChoice::large ? LARGE_BAY_DRIVE_STATES_FILE : DEMO_DRIVE_STATES_FILE;
}

}  // namespace ondrel::emulator
