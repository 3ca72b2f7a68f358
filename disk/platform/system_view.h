#pragma once
// The system view seam: what discovery reads and writes of the machine. The Linux view reads
// the real PCI tree, /dev and mounts; the emulated bay presents its virtual topology.

#include "disk/platform/device_events.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

struct MountEntry {
    std::string device;       // first field, as in /dev/sda2
    std::string mount_point;  // as in /boot
    std::string fs_type;
};

// A device number as the kernel gives it (major:minor), the name of its /sys/dev/block entry.
struct DeviceNumber {
    unsigned int major = 0;
    unsigned int minor = 0;
};

// Where a path leads when its symbolic links may be followed only within one tree.
struct ContainedPath {
    enum class Outcome {
        resolved,  // `path` is where it leads
        missing,   // a component does not exist (within the tree)
        refused,   // it leads out of the tree, through a magic link, or through a folder others may write
    };
    Outcome outcome = Outcome::refused;
    std::string path;
    std::string why;  // for `refused`
};

class SystemView {
public:
    virtual ~SystemView() = default;
    // Standard output of `lspci -D`, one line per PCI function.
    virtual std::string lspci() = 0;
    // Local mounted file systems, in mount order.
    virtual std::vector<MountEntry> mounts() = 0;
    virtual bool exists(const std::string& path) = 0;
    // Entries of a directory in directory order, or nothing when it cannot be listed.
    virtual std::optional<std::vector<std::string>> list_dir(const std::string& path) = 0;
    // The path with symbolic links followed, or empty when it cannot be resolved.
    virtual std::string resolve(const std::string& path) = 0;
    // `path` (absolute, below `tree`) with its symbolic links followed while they stay below
    // `tree`, cross no magic link (/proc's descriptor links) and lead through no folder that a
    // user other than root may write (such as /dev/shm): what a service acting for other users
    // may look at. A view that cannot tell refuses.
    virtual ContainedPath resolve_within(const std::string& tree, const std::string& path)
    {
        (void)tree;
        (void)path;
        return {ContainedPath::Outcome::refused, {}, "this system view does not resolve paths within a tree"};
    }
    // The device number of the file system holding `path` (st_dev of stat), or nothing when the
    // path cannot be examined. Major 0 is an anonymous device: no block device behind it.
    virtual std::optional<DeviceNumber> file_system_device(const std::string& path) = 0;
    // The device a block device node stands for (st_rdev), or nothing when `path` is none.
    virtual std::optional<DeviceNumber> block_node_device(const std::string& path) = 0;
    // The active swap areas (first field of /proc/swaps), or nothing when they cannot be read.
    virtual std::optional<std::vector<std::string>> swap_areas() = 0;
    // Writes a short text to a (sysfs) file; false when the write failed.
    virtual bool write_file(const std::string& path, const std::string& text) = 0;
    // Starts watching the device events of NVMe controller and SCSI-generic nodes, or answers
    // none when this view has no events to tell (callers then wait in rounds). Raises an error
    // when the watch cannot be opened.
    virtual std::unique_ptr<DeviceEventWatch> watch_device_events() { return nullptr; }
};

// The process-wide view; the Linux one until another is installed.
std::shared_ptr<SystemView> system_view();
void install_system_view(std::shared_ptr<SystemView> view);

}  // namespace ondrel
