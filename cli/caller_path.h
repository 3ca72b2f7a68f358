#pragma once
// Paths given on the command line name files as seen from the folder the command was started in,
// even though a drive command then works in its working folder (--workdir, --demo).

#include <string>

namespace ondrel::cli {

// The absolute form of a path argument, taken against the current folder: call it before the
// command enters its working folder.
std::string from_caller_folder(const std::string& path);

}  // namespace ondrel::cli
