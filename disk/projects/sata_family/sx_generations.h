#pragma once
// The generations of the maker's SATA family, one row each, and the row of a drive in its
// loader, which does not tell its generation. Everything that differs between them is data in
// the row. Adding a generation is one row in sx_generations.cpp (and its mark in sx_project.cpp).

#include "disk/generation.h"

#include <string>

namespace ondrel::sx {

// Where the ECC and UNECC counts come from.
enum class UneccSource {
    count_table,   // vendor command 70: binary counts, n ECC then n UNECC
    test_details,  // vendor command 17: a text table of the test details
};

// What a low-level format that is not final sends.
enum class FormatCommand {
    low_level_format,  // always the low-level format command
    erase_user_area,   // the delete-file command erasing the user area
};

struct SxGeneration {
    Generation jobs;
    UneccSource unecc;
    FormatCommand format;
};

// The row of a project ("S4", "S5", "S6", or "S4/S5/S6" for a loader). Any other project
// raises report_tool_error naming it and the device.
const SxGeneration& sx_generation(const std::string& project, const std::string& device);

}  // namespace ondrel::sx
