// The bay's block layer as sysfs shows it: whole disks of the drives, partitions, device-mapper
// and md devices with their "slaves", /sys/dev/block entries by device number, mounts and swap.

#include "emulator/drive_bay.h"

#include "utils/text_helpers.h"

#include <algorithm>
#include <cctype>

namespace ondrel::emulator {

namespace {
const std::string DEV_BLOCK = "/sys/dev/block/";
const std::string CLASS_BLOCK = "/sys/class/block/";
const std::string SYS_BLOCK = "/sys/block/";
const std::string VIRTUAL_BLOCK = "/sys/devices/virtual/block/";
const std::string SATA_CONTROLLER = "/sys/devices/pci0000:00/0000:00:17.0";
constexpr unsigned int SD_MAJOR = 8;
constexpr unsigned int MD_MAJOR = 9;
constexpr unsigned int DM_MAJOR = 253;
constexpr unsigned int NVME_MAJOR = 259;

std::string strip_trailing_slashes(std::string path)
{
    // Stops at one character so that "/" survives, while "/mnt/" becomes "/mnt" and can equal a
    // mount point.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// "sda2" -> ("sda", 2); "nvme0n1p2" -> ("nvme0n1", 2); nothing for a whole disk's name.
std::optional<std::pair<std::string, int>> split_partition(const std::string& name)
{
    // Walks back over the trailing digits; for "sda2" it stops at 3, just behind "sda".
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
        --digits;
    }
    if (digits == name.size() || digits == 0) {
        return std::nullopt;
    }
    const int number = std::stoi(name.substr(digits));
    if (starts_with(name, "nvme")) {
        // An NVMe whole disk ends in a digit as well: "nvme0n1" has 'n' before its last number and
        // is refused, while "nvme0n1p2" has 'p'.
        if (name[digits - 1] != 'p') {
            return std::nullopt;
        }
        return std::make_pair(name.substr(0, digits - 1), number);
    }
    // Names like "md0" are split here too, into ("md", 0). block_for sorts them out by looking for
    // a whole disk called "md".
    return std::make_pair(name.substr(0, digits), number);
}

std::string number_text(const DeviceNumber& number)
{
    return std::to_string(number.major) + ":" + std::to_string(number.minor);
}
}  // namespace

// Gives the block a device number by its kind and appends it. The returned index is stored in
// stacked devices' members and in mounts, so entries of blocks_ must not be removed or reordered.
std::size_t DriveBay::add_block(BlockDevice block)
{
    const auto count_major = [&](unsigned int major) {
        return static_cast<unsigned int>(std::count_if(blocks_.begin(), blocks_.end(),
                                                       [&](const BlockDevice& b) { return b.number.major == major; }));
    };
    if (!block.sata_disk.empty()) {
        unsigned int disk_index = 0;
        for (std::size_t i = 0; i < sata_.size(); ++i) {
            if (sata_[i].disk_name == block.sata_disk) {
                disk_index = static_cast<unsigned int>(i);
            }
        }
        // Each SATA disk owns 16 minors, with the whole disk at the first: partition 1 of the disk
        // in slot 1 gets 16 * 1 + 1 = 17, so 8:17.
        block.number = {SD_MAJOR, 16 * disk_index + static_cast<unsigned int>(block.partition)};
    } else if (!block.nvme_address.empty()) {
        // The block is not in blocks_ yet, so the count is the next free minor: the first NVMe
        // block gets 259:0, the second 259:1, whether disk or partition. The md and device-mapper
        // branches number the same way.
        block.number = {NVME_MAJOR, count_major(NVME_MAJOR)};
    } else if (starts_with(block.stacked_name, "md")) {
        block.number = {MD_MAJOR, count_major(MD_MAJOR)};
    } else {
        block.number = {DM_MAJOR, count_major(DM_MAJOR)};
    }
    blocks_.push_back(std::move(block));
    return blocks_.size() - 1;
}

// Presence is worked out anew from the slots and PCI functions on each call. An unplugged drive's
// blocks therefore stay in blocks_, keep their numbers and show up again once the drive is back.
// Stacked devices count as present whatever happens to their members.
bool DriveBay::block_present(const BlockDevice& block) const
{
    if (!block.sata_disk.empty()) {
        return std::any_of(sata_.begin(), sata_.end(),
                           [&](const SataSlot& slot) { return slot.disk_name == block.sata_disk && slot.plugged; });
    }
    if (!block.nvme_address.empty()) {
        const PciFunction* function = function_at(block.nvme_address);
        return function != nullptr && function->controller >= 0 && ancestors_present(*function);
    }
    return true;
}

// An NVMe name follows the controller index the function has now, so it can change while the
// block's device number stays the same.
std::string DriveBay::block_name(const BlockDevice& block) const
{
    if (!block.sata_disk.empty()) {
        return block.sata_disk + (block.partition > 0 ? std::to_string(block.partition) : "");
    }
    if (!block.nvme_address.empty()) {
        const PciFunction* function = function_at(block.nvme_address);
        // A missing function yields "nvme-1n1" instead of a null dereference.
        const std::string disk = "nvme" + std::to_string(function == nullptr ? -1 : function->controller) + "n1";
        return disk + (block.partition > 0 ? "p" + std::to_string(block.partition) : "");
    }
    return block.stacked_name;
}

// For an NVMe block the PCI function is dereferenced unchecked, so call this only after
// block_present has returned true, as resolve_block and list_block_dir do.
std::string DriveBay::block_dir(const BlockDevice& block) const
{
    const std::string name = block_name(block);
    if (!block.sata_disk.empty()) {
        std::size_t port = 0;
        for (std::size_t i = 0; i < sata_.size(); ++i) {
            if (sata_[i].disk_name == block.sata_disk) {
                port = i;
            }
        }
        const std::string host = std::to_string(port);
        // The ata number starts at 1 but the host number at 0: slot 1 holding sdb gives
        // ata2/host1/target1:0:0/1:0:0:0/block/sdb.
        const std::string disk_dir = SATA_CONTROLLER + "/ata" + std::to_string(port + 1) + "/host" + host + "/target" +
                                     host + ":0:0/" + host + ":0:0:0/block/" + block.sata_disk;
        return block.partition > 0 ? disk_dir + "/" + name : disk_dir;
    }
    if (!block.nvme_address.empty()) {
        const PciFunction* function = function_at(block.nvme_address);
        const std::string controller = "nvme" + std::to_string(function->controller);
        const std::string disk_dir = chain_of(*function) + "/nvme/" + controller + "/" + controller + "n1";
        return block.partition > 0 ? disk_dir + "/" + name : disk_dir;
    }
    return VIRTUAL_BLOCK + name;
}

std::optional<std::size_t> DriveBay::block_named(const std::string& name) const
{
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (block_present(blocks_[i]) && block_name(blocks_[i]) == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> DriveBay::whole_disk_named(const std::string& name) const
{
    const auto found = block_named(name);
    // The stacked_name test keeps md and device-mapper devices out, so no partitions get created
    // on top of them.
    if (found && blocks_[*found].partition == 0 && blocks_[*found].stacked_name.empty()) {
        return found;
    }
    return std::nullopt;
}

// Finds a block by its full alias, then by kernel name with or without "/dev/", and finally
// creates it if the name reads as a partition of a present whole disk. With only sda known,
// "/dev/sda2" adds sda2. A lookup can thus grow blocks_ and invalidate references into it; hold
// indexes instead.
std::optional<std::size_t> DriveBay::block_for(const std::string& raw_name)
{
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (!blocks_[i].alias.empty() && blocks_[i].alias == raw_name) {
            return i;
        }
    }
    const std::string name = starts_with(raw_name, "/dev/") ? raw_name.substr(5) : raw_name;
    if (const auto found = block_named(name)) {
        return found;
    }
    const auto parts = split_partition(name);
    if (!parts) {
        return std::nullopt;
    }
    const auto disk = whole_disk_named(parts->first);
    if (!disk) {
        return std::nullopt;
    }
    // Works on a copy, which inherits the disk's SATA name or NVMe address; add_block then
    // replaces the copied device number.
    BlockDevice partition = blocks_[*disk];
    partition.partition = parts->second;
    return add_block(partition);
}

std::string DriveBay::add_partition(const std::string& disk, int number)
{
    // The lookup helpers and add_block take no lock themselves, so public entry points like this
    // one must hold the mutex around them.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto whole = whole_disk_named(disk);
    // An unknown or absent disk, or a number below 1, gives an empty name and adds nothing.
    if (!whole || number <= 0) {
        return {};
    }
    BlockDevice partition = blocks_[*whole];
    partition.partition = number;
    return block_name(blocks_[add_block(partition)]);
}

void DriveBay::add_stacked_device(const std::string& name, const std::vector<std::string>& members,
                                  const std::string& mapper_alias)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    BlockDevice stacked;
    stacked.stacked_name = name;
    stacked.alias = mapper_alias;
    for (const auto& member : members) {
        // Partitions not seen before are created on the way; a member that cannot be resolved is
        // left out without an error.
        if (const auto found = block_for(member)) {
            stacked.members.push_back(*found);
        }
    }
    // Comes after the members are resolved, so their indexes already exist when the stacked device
    // is appended.
    add_block(stacked);
}

void DriveBay::add_mount(const std::string& device, const std::string& mount_point, const std::string& fs_type)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The entry keeps the device text as given. A source that is no block device, such as "tmpfs",
    // leaves the block index empty, and file_system_device then answers with an anonymous number.
    mounts_.push_back({{device, mount_point, fs_type}, block_for(device)});
}

// Separates the device text shown in the mount table from the block that really backs the mount,
// for cases where the two differ.
void DriveBay::add_mount_of(const std::string& block, const std::string& shown_device, const std::string& mount_point,
                            const std::string& fs_type)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    mounts_.push_back({{shown_device, mount_point, fs_type}, block_for(block)});
}

void DriveBay::add_swap(const std::string& area)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Called for its side effect: a swap partition not known yet is added to blocks_ and so
    // appears in sysfs. An area that resolves to nothing is still listed.
    block_for(area);
    swaps_.push_back(area);
}

std::vector<MountEntry> DriveBay::mounts()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<MountEntry> entries;
    for (const auto& mount : mounts_) {
        entries.push_back(mount.entry);
    }
    return entries;
}

std::optional<DeviceNumber> DriveBay::file_system_device(const std::string& raw_path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string path = strip_trailing_slashes(raw_path);
    // The file system mounted last at the longest mount point above the path holds it.
    const BayMount* holder = nullptr;
    std::size_t holder_index = 0;
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        const std::string& point = mounts_[i].entry.mount_point;
        // The added "/" makes the match stop at a path component, so a mount at "/data" does not
        // claim "/data2/file".
        const bool above = point == "/" || path == point || starts_with(path, point + "/");
        // With >= a later mount at the same point replaces the earlier one, as it would hide it on
        // a real system.
        if (above && (holder == nullptr || point.size() >= holder->entry.mount_point.size())) {
            holder = &mounts_[i];
            holder_index = i;
        }
    }
    if (holder == nullptr) {
        return std::nullopt;
    }
    // When the backing drive is unplugged the mount remains, but its number falls through to the
    // anonymous one below.
    if (holder->block && block_present(blocks_[*holder->block])) {
        return blocks_[*holder->block].number;
    }
    // Major 0 with the mount's own index keeps these numbers distinct: the third mount, index 2,
    // gets 0:32.
    return DeviceNumber{0, static_cast<unsigned int>(30 + holder_index)};  // anonymous
}

// Matches present blocks only, by "/dev/" name or by alias, and expects the caller to hold the
// mutex.
std::optional<DeviceNumber> DriveBay::block_node(const std::string& path) const
{
    for (const auto& block : blocks_) {
        if (block_present(block) &&
            (path == "/dev/" + block_name(block) || (!block.alias.empty() && path == block.alias))) {
            return block.number;
        }
    }
    return std::nullopt;
}

std::optional<DeviceNumber> DriveBay::block_node_device(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return block_node(path);
}

std::optional<std::vector<std::string>> DriveBay::swap_areas()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return swaps_;
}

// Plays the part of the sysfs symlinks: the number, class and /sys/block paths of a block all lead
// to its one device directory. For sda2, both /sys/dev/block/8:2 and /sys/class/block/sda2 end in
// .../block/sda/sda2. Unknown paths and absent blocks give nothing.
std::optional<std::string> DriveBay::resolve_block(const std::string& path) const
{
    for (const auto& block : blocks_) {
        if (!block_present(block)) {
            continue;
        }
        const std::string dir = block_dir(block);
        const std::string name = block_name(block);
        // Partitions are not found directly under /sys/block; stacked devices with partition 0
        // are.
        const bool listed_in_sys_block = block.partition == 0;
        if (path == DEV_BLOCK + number_text(block.number) || path == CLASS_BLOCK + name ||
            (listed_in_sys_block && path == SYS_BLOCK + name) || path == dir || path == dir + "/slaves") {
            return path == dir + "/slaves" ? path : dir;
        }
        // Only a partition's directory has this file, so its presence tells partitions from whole
        // disks.
        if (block.partition > 0 && path == dir + "/partition") {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> DriveBay::list_block_dir(const std::string& path) const
{
    if (path == "/sys/block") {
        std::vector<std::string> names;
        for (const auto& block : blocks_) {
            if (block_present(block) && block.partition == 0) {
                names.push_back(block_name(block));
            }
        }
        return names;
    }
    if (!ends_with(path, "/slaves")) {
        return std::nullopt;
    }
    // Cuts the 7 characters of "/slaves" and resolves the rest, so /sys/class/block/md0/slaves
    // works as well as the path below /sys/devices/virtual/block.
    const std::string dir = resolve_block(path.substr(0, path.size() - 7)).value_or("");
    for (const auto& block : blocks_) {
        if (block_present(block) && !dir.empty() && block_dir(block) == dir) {
            std::vector<std::string> members;
            for (const std::size_t member : block.members) {
                // Unplugged members are hidden from the listing but stay in block.members, so they
                // return with their drive.
                if (block_present(blocks_[member])) {
                    members.push_back(block_name(blocks_[member]));
                }
            }
            // A block without members gives an empty list, which differs from the nullopt of a
            // directory that does not exist.
            return members;
        }
    }
    return std::nullopt;
}

}  // namespace ondrel::emulator
