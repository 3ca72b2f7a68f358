#pragma once
// Opening a drive's node so that the descriptor is the node the name promises: an NVMe
// controller node ("nvme<N>") must be a character device of the kernel's "nvme" major, a
// SCSI-generic node ("sg<N>") one of the SCSI-generic major. The last component is never
// followed as a symbolic link, and opening does not wait for a device that is held.

#include <string>

namespace ondrel {

enum class DriveNodeKind { nvme_controller, scsi_generic, other };

// The kind a node's name promises, from its last component.
DriveNodeKind drive_node_kind(const std::string& path);

// The character-device major of the kernel's "nvme" driver, read from /proc/devices; -1 when
// the driver is not loaded.
int nvme_character_major();

// Opens `path` read-only for commands. An NVMe controller or SCSI-generic name opens only when
// the node is a character device of its major; other names open as they are. The descriptor,
// or -1 (errno set) on any failure.
int open_drive_node(const std::string& path);

}  // namespace ondrel
