#pragma once
// Which generation of the SATA family a drive in user mode is, told by its internal firmware
// version.

#include <string>

namespace ondrel::sx {

constexpr const char* LOADER_PROJECT = "S4/S5/S6";

// "S6", "S5" or "S4". A version shorter than three characters raises report_tool_error.
std::string project_of(const std::string& firmware_version);

}  // namespace ondrel::sx
