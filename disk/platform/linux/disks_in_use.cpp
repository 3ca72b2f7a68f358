/*
 * Works out which whole disks the machine depends on, so that a PCI device above one of them is
 * not removed. One search object walks the mounts, then the swap areas, then the stacked block
 * devices; what it finds is followed through sysfs to whole disks and gathered in one shared
 * result. Anything that cannot be resolved marks that result undetermined without ending the
 * search, and may_remove then refuses. Mount order matters, because system_disk_nodes hands on the
 * system disks in the order they were recorded.
 */
#include "disk/platform/linux/disks_in_use.h"

#include "disk/platform/device.h"
#include "disk/platform/system_view.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace ondrel::device {

namespace {
constexpr int MAX_STACK_DEPTH = 16;
// Entries here are links named "major:minor", those in CLASS_BLOCK links named after the device.
// Both must be resolved to real directories before parent_of or a prefix comparison can say
// anything about the PCI tree.
const std::string DEV_BLOCK = "/sys/dev/block/";
const std::string CLASS_BLOCK = "/sys/class/block/";
const std::string NVME_SUBSYSTEM = "/nvme-subsystem/";

// File systems that never sit on a block device of their own.
bool is_virtual_file_system(const std::string& type)
{
    // Consulted after the device lookups have failed, to tell a harmless miss from an unknown
    // disk. "fuse.portal" matches the prefix below, while "fuseblk" does not and so still has to
    // lead to a block device.
    static const std::set<std::string> types = {
        "proc",   "sysfs",      "tmpfs",      "devtmpfs", "devpts",   "ramfs",  "rootfs",
        "cgroup", "cgroup2",    "securityfs", "debugfs",  "tracefs",  "pstore", "bpf",
        "mqueue", "hugetlbfs",  "configfs",   "fusectl",  "efivarfs", "autofs", "binfmt_misc",
        "nsfs",   "rpc_pipefs", "selinuxfs",  "overlay",  "nfsd",     "sockfs", "pipefs"};
    return types.count(type) != 0 || starts_with(type, "fuse.");
}

bool is_system_mount_point(const std::string& mount_point)
{
    return mount_point == "/" || mount_point == "/boot";
}

std::string device_name(const DeviceNumber& number)
{
    return std::to_string(number.major) + ":" + std::to_string(number.minor);
}

bool is_nvme_controller_name(const std::string& name)
{
    // Accepts "nvme0" and "nvme12"; rejects "nvme" (no digits), "nvme0n1" (a namespace) and
    // "nvme-subsys0".
    return name.size() > 4 && starts_with(name, "nvme") && std::all_of(name.begin() + 4, name.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// The order the system disks are named in: "/boot" before "/", both before the rest.
int mount_rank(const MountEntry& mount)
{
    return mount.mount_point == "/boot" ? 0 : mount.mount_point == "/" ? 1 : 2;
}

// Good for one run per object, since run moves the result out when it finishes.
class InUseSearch {
public:
    DisksInUse run()
    {
        auto mounts = system_view()->mounts();
        // The sort puts "/boot" and "/" first, so their disks are recorded first; being stable, it
        // leaves the other mounts in the order the system listed them.
        std::stable_sort(mounts.begin(), mounts.end(),
                         [](const MountEntry& a, const MountEntry& b) { return mount_rank(a) < mount_rank(b); });
        for (const auto& mount : mounts) {
            add_mount(mount);
        }
        add_swap_areas();
        add_stacked_devices();
        return std::move(result_);
    }

private:
    void undetermined(const std::string& why)
    {
        // Keeps the first reason: the flag is still true on the first call, so it has to be tested
        // before it is cleared.
        if (result_.determined) {
            result_.why_undetermined = why;
        }
        result_.determined = false;
    }

    void add_mount(const MountEntry& mount)
    {
        // This comes before the file system type is looked at, so even a tmpfs whose mount point
        // cannot be examined leaves the answer undetermined.
        const auto number = system_view()->file_system_device(mount.mount_point);
        if (!number) {
            undetermined("cannot examine the mount point " + mount.mount_point);
            return;
        }
        // Major 0 marks an anonymous device number, which has no entry in /sys/dev/block. Virtual
        // file systems have one, but so does btrfs, hence the second try through the mounted
        // device node.
        if (number->major != 0) {
            add_device(*number, is_system_mount_point(mount.mount_point));
            return;
        }
        if (starts_with(mount.device, "/dev/")) {
            if (const auto node = system_view()->block_node_device(mount.device)) {
                add_device(*node, is_system_mount_point(mount.mount_point));
                return;
            }
        }
        if (!is_virtual_file_system(mount.fs_type)) {
            undetermined("no block device found for " + mount.device + " (" + mount.fs_type + ") on " +
                         mount.mount_point);
        }
    }

    void add_swap_areas()
    {
        const auto areas = system_view()->swap_areas();
        if (!areas) {
            undetermined("cannot read the active swap areas");
            return;
        }
        for (const auto& area : *areas) {
            // The node is tried first because for a path like /dev/sda2 the file system lookup
            // would give the device holding the /dev entry, not the disk.
            if (const auto node = system_view()->block_node_device(area)) {
                add_device(*node, false);
            } else if (const auto holder = system_view()->file_system_device(area); holder && holder->major != 0) {
                add_device(*holder, false);  // a swap file: the disk of its file system
            } else {
                undetermined("no block device found for the swap area " + area);
            }
        }
    }

    // Device-mapper and md devices keep their members busy whether mounted or not.
    void add_stacked_devices()
    {
        const auto blocks = system_view()->list_dir("/sys/block");
        if (!blocks) {
            undetermined("cannot list /sys/block");
            return;
        }
        for (const auto& name : *blocks) {
            const std::string dir = system_view()->resolve(CLASS_BLOCK + name);
            const auto slaves = dir.empty() ? std::nullopt : system_view()->list_dir(dir + "/slaves");
            // Devices without members are passed over here; they count as in use only if a mount
            // or swap area leads to them. The system flag stays false because the mounts have
            // already marked the system disks.
            if (slaves && !slaves->empty()) {
                add_disks_below(dir, false, 0);
            }
        }
    }

    void add_device(const DeviceNumber& number, bool system)
    {
        const std::string dir = system_view()->resolve(DEV_BLOCK + device_name(number));
        if (dir.empty()) {
            undetermined("block device " + device_name(number) + " is not in /sys/dev/block");
            return;
        }
        add_disks_below(dir, system, 0);
    }

    // Descends depth first until a device has no members. With dm-0 on md0 on sda1 and sdb1, it
    // goes dm-0, md0, sda1, sdb1 and records sda and sdb, all with the flag of the starting
    // device.
    void add_disks_below(const std::string& dir, bool system, int depth)
    {
        // Depth 16 is still examined and 17 gives up, so a chain that never ends cannot recurse
        // without bound.
        if (depth > MAX_STACK_DEPTH) {
            undetermined("block devices stacked deeper than " + std::to_string(MAX_STACK_DEPTH) + " at " + dir);
            return;
        }
        const auto slaves = system_view()->list_dir(dir + "/slaves");
        if (slaves && !slaves->empty()) {
            for (const auto& slave : *slaves) {
                const std::string below = system_view()->resolve(CLASS_BLOCK + slave);
                if (below.empty()) {
                    undetermined("member " + slave + " of " + last_component(dir) + " cannot be found");
                    // The other members are still followed, so the list stays as full as possible
                    // although the answer is now undetermined.
                    continue;
                }
                add_disks_below(below, system, depth + 1);
            }
            return;
        }
        // A partition's directory lies inside its disk's, as in block/sda/sda1, so the parent is
        // the whole disk.
        if (system_view()->exists(dir + "/partition")) {
            add_whole_disk(parent_of(dir), system);
        } else {
            add_whole_disk(dir, system);
        }
    }

    // A namespace of a multipath NVMe subsystem lives outside the PCI tree: its controllers are
    // the disks that matter.
    void add_whole_disk(const std::string& dir, bool system)
    {
        const auto at = dir.find(NVME_SUBSYSTEM);
        if (at == std::string::npos) {
            record(dir, system);
            return;
        }
        const std::string subsystem = parent_of(dir);
        bool found = false;
        for (const auto& entry : system_view()->list_dir(subsystem).value_or(std::vector<std::string>{})) {
            if (is_nvme_controller_name(entry)) {
                const std::string controller = system_view()->resolve(subsystem + "/" + entry);
                if (!controller.empty()) {
                    // Joins the controller's real path with the namespace name:
                    // nvme-subsys0/nvme0n1 reached by controllers nvme0 and nvme1 is recorded as
                    // .../nvme/nvme0/nvme0n1 and .../nvme/nvme1/nvme0n1. The joined path need not
                    // exist; it serves for prefix comparison and for node_of_disk.
                    record(controller + "/" + last_component(dir), system);
                    found = true;
                }
            }
        }
        if (!found) {
            undetermined("no controller found for " + dir);
        }
    }

    void record(const std::string& disk, bool system)
    {
        if (std::find(result_.disks.begin(), result_.disks.end(), disk) == result_.disks.end()) {
            result_.disks.push_back(disk);
        }
        // Checked apart from the list above, so a disk already recorded for an ordinary use can
        // still become a system disk.
        if (system &&
            std::find(result_.system_disks.begin(), result_.system_disks.end(), disk) == result_.system_disks.end()) {
            result_.system_disks.push_back(disk);
        }
    }

    DisksInUse result_;
};
}  // namespace

bool DisksInUse::holds_disk_in_use(const std::string& sysfs_dir) const
{
    return std::any_of(disks.begin(), disks.end(), [&](const std::string& disk) {
        // The added slash keeps .../nvme1 from matching a disk under .../nvme10. The directory
        // must be a resolved path without a trailing slash, as the recorded disks are, or nothing
        // will match.
        return disk == sysfs_dir || starts_with(disk, sysfs_dir + "/");
    });
}

bool DisksInUse::may_remove(const std::string& sysfs_dir) const
{
    return determined && !holds_disk_in_use(sysfs_dir);
}

DisksInUse find_disks_in_use()
{
    return InUseSearch().run();
}

std::string node_of_disk(const std::string& sysfs_dir)
{
    const auto at = sysfs_dir.rfind("/nvme/nvme");
    if (at != std::string::npos) {
        // Skips the six characters of "/nvme/", leaving for example "nvme12/nvme12n1"; the part
        // before the slash is the controller, giving "/dev/nvme12".
        const std::string rest = sysfs_dir.substr(at + 6);
        const std::string controller = rest.substr(0, rest.find('/'));
        if (is_nvme_controller_name(controller)) {
            return "/dev/" + controller;
        }
    }
    const std::string name = last_component(sysfs_dir);
    return name.empty() ? std::string() : "/dev/" + name;
}

std::vector<std::string> system_disk_nodes(const DisksInUse& in_use)
{
    std::vector<std::string> nodes;
    for (const auto& disk : in_use.system_disks) {
        const std::string node = sd_to_sg(node_of_disk(disk));
        // Two namespaces of one controller share a node, so repeats are dropped; the first
        // occurrence keeps its place and with it the boot-first order.
        if (starts_with(node, "/dev/") && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

}  // namespace ondrel::device
