/*
 * Answers questions about the running machine from /proc, sysfs, stat calls and the lspci program.
 * The /proc readers load the whole text and pass it to parsers that work on plain strings, so
 * parsing needs no live system. Lookups report failure through an empty optional or empty string,
 * which callers can tell from a directory or swap list that is merely empty.
 */
#include "disk/platform/linux/linux_system_view.h"

#include "disk/platform/linux/udev_event_watch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ondrel {

namespace {
// File systems that `df -l` leaves out.
const std::set<std::string>& remote_file_systems()
{
    static const std::set<std::string> types = {"nfs", "nfs4", "cifs", "smbfs",      "smb3",      "ncpfs",
                                                "afs", "ceph", "9p",   "fuse.sshfs", "glusterfs", "lustre"};
    return types;
}

// Mount fields escape blanks, tabs, newlines and backslashes as octal.
std::string unescape_mount_field(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash, all octal digits; otherwise the backslash is
        // copied as it stands. "my\040disk" gives octal 040, which is 32, a blank, and so "my
        // disk".
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                // Together with the loop's own increment this passes the backslash and its three
                // digits.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
}  // namespace

std::vector<MountEntry> parse_mounts(const std::string& text)
{
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        if (!(fields >> entry.device >> entry.mount_point >> entry.fs_type)) {
            continue;
        }
        if (remote_file_systems().count(entry.fs_type) != 0) {
            continue;
        }
        // Decoding has to follow the split into fields, or a blank inside a mount point would cut
        // it in two.
        entry.device = unescape_mount_field(entry.device);
        entry.mount_point = unescape_mount_field(entry.mount_point);
        mounts.push_back(entry);
    }
    return mounts;
}

std::string LinuxSystemView::lspci()
{
    // With -D each address carries its PCI domain, as in "0000:01:00.0", the form sysfs uses for
    // directory names.
    return run_program({"lspci", "-D"});
}

std::vector<MountEntry> LinuxSystemView::mounts()
{
    std::ifstream file("/proc/self/mounts");
    std::stringstream text;
    text << file.rdbuf();
    return parse_mounts(text.str());
}

bool LinuxSystemView::exists(const std::string& path)
{
    struct stat info {};
    // Follows symbolic links, so a dangling link counts as absent, as does a path that cannot be
    // examined.
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::vector<std::string>> LinuxSystemView::list_dir(const std::string& path)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back(name);
        }
    }
    // Entries come in the order the kernel gives them, unsorted.
    return entries;
}

std::string LinuxSystemView::resolve(const std::string& path)
{
    char resolved[PATH_MAX];
    // Fails when any component is missing, so an empty result also means the path does not exist.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

std::optional<DeviceNumber> LinuxSystemView::file_system_device(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // st_dev is the device holding the file system that the path lies on; block_node_device below
    // reads st_rdev, the device that the node itself stands for.
    return DeviceNumber{major(info.st_dev), minor(info.st_dev)};
}

std::optional<DeviceNumber> LinuxSystemView::block_node_device(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return std::nullopt;
    }
    return DeviceNumber{major(info.st_rdev), minor(info.st_rdev)};
}

std::vector<std::string> parse_swaps(const std::string& text)
{
    std::vector<std::string> areas;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // Filename Type Size Used Priority
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string area;
        if (fields >> area) {
            areas.push_back(unescape_mount_field(area));
        }
    }
    return areas;
}

std::optional<std::vector<std::string>> LinuxSystemView::swap_areas()
{
    std::ifstream file("/proc/swaps");
    // An unreadable list must differ from one with no areas, because the disk search treats the
    // first as undetermined.
    if (!file) {
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    return parse_swaps(text.str());
}

bool LinuxSystemView::write_file(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    if (!file) {
        return false;
    }
    file << text;
    // The write has to reach the kernel before the state is tested; sysfs reports a refused value
    // at that moment, and a buffered write would look successful.
    file.flush();
    return static_cast<bool>(file);
}

std::unique_ptr<DeviceEventWatch> LinuxSystemView::watch_device_events()
{
    return std::make_unique<UdevEventWatch>();
}

}  // namespace ondrel
