#pragma once
// Drive text (a serial number) used inside a file name. Characters that would change the path are
// replaced, so the file stays inside its folder; ordinary serial numbers come back unchanged.

#include <string>

namespace ondrel {

// Apply it to the whole file name ("UPGRADE-" + serial + ".DEBUG", or a bare serial number).
// Replaces "/" and NUL by "_"; a name that is empty, "." or ".." becomes "_", "_" or "__".
std::string safe_file_name(std::string name);

}  // namespace ondrel
