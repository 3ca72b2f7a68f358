/*
 * Opens drive nodes and checks that a name promising an NVMe controller or SCSI-generic device
 * delivers one. The name picks the kind, the kind picks the expected major, and the check runs on
 * the open descriptor, so the node cannot be exchanged between check and use.
 */
#include "disk/platform/linux/drive_node.h"

#include "utils/text_helpers.h"
#include "utils/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ondrel {

namespace {
constexpr int SCSI_GENERIC_MAJOR = 21;  // <linux/major.h>
constexpr int MAX_DEVICE_LINES = 4096;

bool is_character_device_of(int descriptor, int major_number)
{
    struct stat info {};
    // A negative major, as nvme_character_major returns when it finds no entry, matches no device.
    return ::fstat(descriptor, &info) == 0 && S_ISCHR(info.st_mode) && major_number >= 0 &&
           static_cast<int>(major(info.st_rdev)) == major_number;
}
}  // namespace

DriveNodeKind drive_node_kind(const std::string& path)
{
    // The whole name must match and the number has no leading zero: "nvme0" is a controller, while
    // "nvme0n1" and "nvme01" fall to other.
    static const std::regex nvme("nvme(0|[1-9][0-9]*)");
    static const std::regex generic("sg(0|[1-9][0-9]*)");
    const std::string name = last_component(path);
    if (std::regex_match(name, nvme)) {
        return DriveNodeKind::nvme_controller;
    }
    if (std::regex_match(name, generic)) {
        return DriveNodeKind::scsi_generic;
    }
    return DriveNodeKind::other;
}

int nvme_character_major()
{
    std::ifstream devices("/proc/devices");
    std::string line;
    bool character_section = false;
    for (int read = 0; read < MAX_DEVICE_LINES && std::getline(devices, line); ++read) {
        if (line == "Character devices:") {
            character_section = true;
            continue;
        }
        if (line == "Block devices:") {
            character_section = false;
        }
        std::istringstream fields(line);
        int number = -1;
        std::string name;
        // The section matters because block majors are listed in the same format. The name must be
        // exactly "nvme", so "nvme-generic" is not taken.
        if (character_section && fields >> number >> name && name == "nvme") {
            return number;
        }
    }
    return -1;
}

int open_drive_node(const std::string& path)
{
    const DriveNodeKind kind = drive_node_kind(path);
    if (kind == DriveNodeKind::other) {
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    UniqueFd node(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!node) {
        return -1;
    }
    const int expected = kind == DriveNodeKind::nvme_controller ? nvme_character_major() : SCSI_GENERIC_MAJOR;
    if (!is_character_device_of(node.get(), expected)) {
        errno = ENODEV;
        return -1;
    }
    // Ownership passes to the caller, who must close the descriptor.
    return node.release();
}

}  // namespace ondrel
