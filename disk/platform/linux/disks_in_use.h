#pragma once
// Which disks the workstation is using, found from device numbers rather than mount text:
// every mounted file system, active swap area and device-mapper or md device is followed
// through /sys/dev/block and the "slaves" links down to whole disks. A PCI device at or above
// such a disk is never removed; when the answer cannot be worked out, nothing is removed.

#include <string>
#include <vector>

namespace ondrel::device {

struct DisksInUse {
    bool determined = true;
    std::string why_undetermined;           // what could not be worked out
    std::vector<std::string> system_disks;  // sysfs directories of the disks holding "/boot" or "/"
    std::vector<std::string> disks;         // sysfs directories of every disk in use

    // True when `sysfs_dir` (a PCI device's directory) is a disk in use or lies above one.
    bool holds_disk_in_use(const std::string& sysfs_dir) const;
    // True when removing `sysfs_dir` is safe: everything is known and no disk in use is below it.
    bool may_remove(const std::string& sysfs_dir) const;
};

DisksInUse find_disks_in_use();

// The node a whole disk is reached by: "/dev/nvmeN" for a namespace of controller nvmeN (all
// its digits), "/dev/" + name otherwise (as in /dev/sda); empty when the path names no disk.
std::string node_of_disk(const std::string& sysfs_dir);

// The candidate nodes (controller and SCSI-generic nodes) of the system disks, boot disk first.
std::vector<std::string> system_disk_nodes(const DisksInUse& in_use);

}  // namespace ondrel::device
