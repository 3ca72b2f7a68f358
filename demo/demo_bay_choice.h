#pragma once
// Which bay the demo shows: the demo bench unless the large bay of 24 drives is asked for
// ("--bay 24" on the command line of ondrel-demo and of ondrel-cli --demo).

#include <optional>
#include <string>

namespace ondrel::emulator {

enum class DemoBayChoice { bench, large };

// The bay a command-line value names: "24" the large bay; nothing for any other value.
std::optional<DemoBayChoice> demo_bay_named(const std::string& value);

// The drive states file of the bay's demo working folder: each bay keeps its own.
const char* demo_drive_states_file(DemoBayChoice choice);

}  // namespace ondrel::emulator
