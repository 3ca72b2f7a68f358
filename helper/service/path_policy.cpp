/*
 * Judges path text alone, without touching the file system, so an accepted path may still be
 * missing or be a link that leads elsewhere. The plain-path check is the base: the readable check
 * and the sysfs write check both run it first, so their prefix and pattern tests never see a ".."
 * component. Device nodes are matched whole against a single pattern instead.
 */
#include "helper/service/path_policy.h"

#include <regex>
#include <sstream>
#include <vector>

namespace ondrel::helper {

namespace {
constexpr std::size_t MAX_PATH_BYTES = 4096;

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

bool is_openable_node(const std::string& path)
{
    // Leading zeros are refused: "/dev/sg0" and "/dev/nvme12" match, "/dev/sg01" and
    // "/dev/nvme0n1" do not.
    static const std::regex node(R"(/dev/(nvme|sg)(0|[1-9][0-9]{0,5}))");
    return std::regex_match(path, node);
}

bool is_plain_absolute_path(const std::string& path)
{
    if (path.empty() || path.size() > MAX_PATH_BYTES || path.front() != '/') {
        return false;
    }
    for (const char c : path) {
        // Without the cast, bytes above 0x7F would be negative where char is signed, and names in
        // UTF-8 would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    std::istringstream parts(path.substr(1));
    std::string part;
    std::vector<std::string> components;
    while (std::getline(parts, part, '/')) {
        components.push_back(part);
    }
    // "/sys//block" splits into "sys", "" and "block" and is refused for the empty middle one;
    // "/sys/" splits into "sys" alone and passes.
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        if (components[i] == "." || components[i] == ".." || (components[i].empty() && !last)) {
            return false;
        }
    }
    return true;
}

bool is_readable_path(const std::string& path)
{
    return is_plain_absolute_path(path) &&
           (path == "/sys" || path == "/dev" || starts_with(path, "/sys/") || starts_with(path, "/dev/"));
}

SysfsWrite sysfs_write_kind(const std::string& path)
{
    if (!is_plain_absolute_path(path) || !starts_with(path, "/sys/")) {
        return SysfsWrite::none;
    }
    // The "devices" form needs at least one PCI address after the root, so
    // "/sys/devices/pci0000:00/remove" does not match.
    static const std::regex pci_remove(
        R"(/sys/(devices/pci[0-9a-f]{4,5}:[0-9a-f]{2}(/[0-9a-f]{4,5}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7])+|bus/pci/devices/[0-9a-f]{4,5}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7])/remove)");
    static const std::regex bus_rescan(
        R"(/sys/(bus/pci|devices/pci[0-9a-f]{4,5}:[0-9a-f]{2}(/[0-9a-f]{4,5}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7])+/pci_bus/[0-9a-f]{4,5}:[0-9a-f]{2})/rescan)");
    if (std::regex_match(path, pci_remove)) {
        return SysfsWrite::remove;
    }
    if (std::regex_match(path, bus_rescan)) {
        return SysfsWrite::rescan;
    }
    return SysfsWrite::none;
}

}  // namespace ondrel::helper
