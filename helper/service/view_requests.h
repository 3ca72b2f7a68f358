#pragma once
// What the helper reads and writes of the machine for a caller's discovery, through the
// process's system view: only paths discovery needs (below /sys and /dev, the mount points and
// swap areas in use), and only the PCI "remove" and "rescan" files for writing. A PCI device at
// or above a disk in use is never removed, whatever the caller asks.

#include <functional>
#include <string>

namespace ondrel::helper {

// Raises a Refusal unless discovery may read `path`.
void require_readable(const std::string& path);
// Raises a Refusal unless the file system of `path` is one discovery examines: a mount point
// or a swap area in use.
void require_examinable_file_system(const std::string& path);
// Raises a Refusal unless `path` is a node below /dev or a swap area in use.
void require_examinable_block_node(const std::string& path);

// Writes "1" to a PCI "remove" or "rescan" file; false when the write failed. Raises a Refusal
// for any other file or text, and for the removal of a device that holds a disk in use (or when
// the disks in use cannot be worked out). `authorise` is called once the write is found allowed,
// before it is made, and raises when the caller may not rescan.
bool write_sysfs(const std::string& path, const std::string& text, const std::function<void()>& authorise);

}  // namespace ondrel::helper
