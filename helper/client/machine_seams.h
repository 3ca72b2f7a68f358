#pragma once
// The device and system seams of a program on the machine's own drives: as root the Linux
// back-end and view; otherwise ondrel-helper on the system bus carries the device primitives
// and discovery (polkit decides what the user may do).

#include <string>

namespace ondrel::helper {

// Installs the seams; answers a line for the main log saying which ones.
std::string install_machine_seams();

}  // namespace ondrel::helper
