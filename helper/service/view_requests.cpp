/*
 * Answers a caller's request in two stages: the path's text is held against the policy, then the
 * system view tells where the path leads, and the work is done on that place. The existence,
 * resolving and listing methods share one resolver and leave the text check to require_readable.
 * Writing a sysfs file does both stages itself and adds a look at the disks in use before a
 * removal.
 */
#include "helper/service/view_requests.h"

#include "disk/platform/linux/disks_in_use.h"
#include "disk/platform/system_view.h"
#include "helper/protocol/helper_names.h"
#include "helper/service/path_policy.h"
#include "helper/service/refusal.h"
#include "utils/text_helpers.h"

#include <algorithm>

namespace ondrel::helper {

namespace {
[[noreturn]] void refuse(const std::string& text)
{
    throw Refusal(ERROR_REFUSED, text);
}

bool is_swap_area(const std::string& path)
{
    // When the list of swap areas cannot be had it counts as empty, so no path passes as a swap
    // area.
    const auto areas = system_view()->swap_areas().value_or(std::vector<std::string>{});
    return std::find(areas.begin(), areas.end(), path) != areas.end();
}

bool is_mount_point(const std::string& path)
{
    const auto mounts = system_view()->mounts();
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const MountEntry& mount) { return mount.mount_point == path; });
}

std::string tree_of(const std::string& path)
{
    // Expects text that already passed the policy: whatever does not begin with "/sys" is resolved
    // within "/dev".
    return starts_with(path, "/sys") ? "/sys" : "/dev";
}

// Where a readable path leads, or nothing when it leads nowhere.
std::optional<std::string> contained(const std::string& path)
{
    const ContainedPath found = system_view()->resolve_within(tree_of(path), path);
    switch (found.outcome) {
    case ContainedPath::Outcome::resolved:
        return found.path;
    case ContainedPath::Outcome::missing:
        return std::nullopt;
    case ContainedPath::Outcome::refused:
        break;
    }
    // Reached for a refused outcome alone, as the other two return above.
    refuse("the helper reads only what lies within /sys and /dev: " + found.why);
}

// The SCSI-generic nodes of SCSI disks, as discovery finds them.
bool is_generic_node_of_a_disk(const std::string& node)
{
    const std::string name = last_component(node);
    for (const std::string& block : system_view()->list_dir("/sys/block").value_or(std::vector<std::string>{})) {
        // Other block devices have generic nodes too: an optical drive "sr0" is passed over here,
        // so its "sg" node does not count as a disk's.
        if (!starts_with(block, "sd")) {
            continue;
        }
        // For the block device "sda" this folder holds the name of its generic node, such as
        // "sg0".
        const auto generic = system_view()->list_dir("/sys/block/" + block + "/device/scsi_generic");
        if (generic && std::find(generic->begin(), generic->end(), name) != generic->end()) {
            return true;
        }
    }
    return false;
}
}  // namespace

void require_readable(const std::string& path)
{
    if (!is_readable_path(path)) {
        refuse("the helper reads only plain paths below /sys and /dev, not " + path);
    }
}

bool exists_within(const std::string& path)
{
    return contained(path).has_value();
}

std::string resolve_within(const std::string& path)
{
    return contained(path).value_or(std::string());
}

std::optional<std::vector<std::string>> list_within(const std::string& path)
{
    const auto place = contained(path);
    return place ? system_view()->list_dir(*place) : std::nullopt;
}

void require_examinable_file_system(const std::string& path)
{
    // The text is compared exactly with the listed names: "/mnt/" does not match a mount point
    // listed as "/mnt".
    if (!is_plain_absolute_path(path) || (!is_mount_point(path) && !is_swap_area(path))) {
        refuse("the helper examines only mount points and swap areas in use, not " + path);
    }
}

std::string examinable_block_node(const std::string& path)
{
    if (is_readable_path(path) && starts_with(path, "/dev/")) {
        const auto place = contained(path);
        // The place is tested again after its links are followed, since the text alone does not
        // tell where it leads.
        if (!place || !starts_with(*place, "/dev/")) {
            refuse("there is no node at " + path);
        }
        return *place;
    }
    // Serves swap areas outside /dev, such as a swap file; the text equals a listed area, so it is
    // returned as it stands.
    if (is_plain_absolute_path(path) && is_swap_area(path)) {
        return path;
    }
    refuse("the helper examines only nodes below /dev and swap areas in use, not " + path);
}

void require_sysfs_write(const std::string& path, const std::string& text)
{
    if (sysfs_write_kind(path) == SysfsWrite::none) {
        refuse("the helper writes only PCI remove and rescan files, not " + path);
    }
    if (text != "1") {
        refuse("the helper writes only \"1\" to " + path);
    }
}

bool write_sysfs(const std::string& path, const std::string& text)
{
    require_sysfs_write(path, text);
    const auto place = contained(path);
    if (!place) {
        refuse("there is no file at " + path);
    }
    if (sysfs_write_kind(path) == SysfsWrite::remove) {
        // The resolved place is needed here: "/sys/bus/pci/devices/0000:01:00.0" is a link into
        // /sys/devices, where the folders show which devices lie below which.
        const std::string device = parent_of(*place);
        const device::DisksInUse in_use = device::find_disks_in_use();
        // Not knowing the disks in use counts as a reason to refuse, not as an empty list.
        if (!in_use.determined) {
            refuse("nothing is removed while the disks in use are unknown (" + in_use.why_undetermined + ")");
        }
        if (!in_use.may_remove(device)) {
            refuse("refused to remove " + parent_of(path) + ": a disk in use is at or below it");
        }
    }
    return system_view()->write_file(*place, text);
}

NodeKind node_kind_of(const std::string& path)
{
    if (!is_openable_node(path)) {
        refuse("the helper opens only /dev/nvme<N> and /dev/sg<N>, not " + path);
    }
    if (starts_with(path, "/dev/nvme")) {
        return NodeKind::nvme_controller;
    }
    // An "sg" number alone does not tell a disk from another SCSI device, so sysfs is asked; an
    // NVMe name needs no such look-up.
    if (!is_generic_node_of_a_disk(path)) {
        refuse(path + " is not the SCSI-generic node of a disk");
    }
    return NodeKind::scsi_generic_disk;
}

}  // namespace ondrel::helper
