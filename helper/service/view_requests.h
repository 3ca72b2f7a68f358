#pragma once
// What the helper reads and writes of the machine for a caller's discovery, through the
// process's system view: only paths discovery needs, and only the PCI "remove" and "rescan"
// files for writing. A path is looked at only where it leads when its links are followed within
// /sys or /dev and through no folder others may write (SystemView::resolve_within), and the
// helper then acts on that place, never on the caller's text. A PCI device at or above a disk in
// use is never removed, whatever the caller asks.

#include "helper/service/handle_table.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::helper {

// Raise a Refusal unless the text of `path` names something discovery may read: a plain absolute
// path below /sys or /dev.
void require_readable(const std::string& path);

// Whether `path` exists, where it leads, its entries: within /sys or /dev. A path that leads out
// raises a Refusal; one that leads nowhere does not exist, cannot be listed, resolves to "".
bool exists_within(const std::string& path);
std::string resolve_within(const std::string& path);
std::optional<std::vector<std::string>> list_within(const std::string& path);

// Raises a Refusal unless the file system of `path` is one discovery examines: a mount point
// or a swap area in use.
void require_examinable_file_system(const std::string& path);
// The path a block device node is examined at: a node below /dev where it leads, or a swap area
// in use; raises a Refusal for anything else.
std::string examinable_block_node(const std::string& path);

// Raises a Refusal unless `path` and `text` are a write discovery makes: "1" to a PCI "remove"
// or "rescan" file.
void require_sysfs_write(const std::string& path, const std::string& text);
// Writes "1" to that file where it leads within /sys; false when the write failed. A removal
// is refused for a device that holds a disk in use (or when the disks in use cannot be worked
// out), checked right before the write.
bool write_sysfs(const std::string& path, const std::string& text);

// What an openable node name is, checked against the machine: an NVMe controller node, or the
// SCSI-generic node of a SCSI disk (an "sd" block device); raises a Refusal for anything else.
NodeKind node_kind_of(const std::string& path);

}  // namespace ondrel::helper
