#pragma once
// The build information text of a SATA drive's firmware: a branch line, then "* Version:" and
// "* Compiling time:" lines.

#include "disk/record/value.h"

#include <string>

namespace ondrel::sx {

// "firmware branch", then "firmware type" and "firmware compile time" where the text has them
// (a later line of the same kind wins). An empty text raises report_tool_error.
Record build_info_record(const std::string& text);

}  // namespace ondrel::sx
