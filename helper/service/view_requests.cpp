#include "helper/service/view_requests.h"

#include "disk/platform/linux/disks_in_use.h"
#include "disk/platform/system_view.h"
#include "helper/protocol/helper_names.h"
#include "helper/protocol/path_rules.h"
#include "helper/service/device_requests.h"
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
    const auto areas = system_view()->swap_areas().value_or(std::vector<std::string>{});
    return std::find(areas.begin(), areas.end(), path) != areas.end();
}

bool is_mount_point(const std::string& path)
{
    const auto mounts = system_view()->mounts();
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const MountEntry& mount) { return mount.mount_point == path; });
}
}  // namespace

void require_readable(const std::string& path)
{
    if (!is_readable_path(path)) {
        refuse("the helper reads only plain paths below /sys and /dev, not " + path);
    }
}

void require_examinable_file_system(const std::string& path)
{
    if (!is_plain_absolute_path(path) || (!is_mount_point(path) && !is_swap_area(path))) {
        refuse("the helper examines only mount points and swap areas in use, not " + path);
    }
}

void require_examinable_block_node(const std::string& path)
{
    const bool below_dev = is_readable_path(path) && starts_with(path, "/dev/");
    if (!below_dev && !(is_plain_absolute_path(path) && is_swap_area(path))) {
        refuse("the helper examines only nodes below /dev and swap areas in use, not " + path);
    }
}

bool write_sysfs(const std::string& path, const std::string& text, const std::function<void()>& authorise)
{
    const SysfsWrite kind = sysfs_write_kind(path);
    if (kind == SysfsWrite::none) {
        refuse("the helper writes only PCI remove and rescan files, not " + path);
    }
    if (text != "1") {
        refuse("the helper writes only \"1\" to " + path);
    }
    if (kind == SysfsWrite::remove) {
        const std::string device = system_view()->resolve(parent_of(path));
        const device::DisksInUse in_use = device::find_disks_in_use();
        if (!in_use.determined) {
            refuse("nothing is removed while the disks in use are unknown (" + in_use.why_undetermined + ")");
        }
        if (device.empty()) {
            refuse("there is no PCI device at " + parent_of(path));
        }
        if (!in_use.may_remove(device)) {
            refuse("refused to remove " + parent_of(path) + ": a disk in use is at or below it");
        }
    }
    authorise();
    return system_view()->write_file(path, text);
}

}  // namespace ondrel::helper
