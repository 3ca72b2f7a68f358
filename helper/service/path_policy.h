#pragma once
// What the helper lets a caller name: which device nodes it opens, which paths of the machine
// it examines for discovery, and which sysfs files it writes.

#include <string>

namespace ondrel::helper {

// An NVMe controller node or a SCSI-generic node: "/dev/nvme<N>" or "/dev/sg<N>", nothing else.
bool is_openable_node(const std::string& path);

// An absolute path without "." or ".." components, empty components or control characters.
bool is_plain_absolute_path(const std::string& path);

// A path discovery reads: below /sys or /dev (plain paths only).
bool is_readable_path(const std::string& path);

// The sysfs files discovery writes: the global rescan, a PCI device's "remove" and a PCI bus's
// "rescan" (plain paths below /sys only).
enum class SysfsWrite { none, remove, rescan };
SysfsWrite sysfs_write_kind(const std::string& path);

}  // namespace ondrel::helper
