#include "disk/platform/device.h"
#include "disk/platform/linux/disks_in_use.h"
#include "disk/platform/system_view.h"
#include "disk/time_out.h"
#include "utils/clock.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace ondrel::device {

namespace {
const std::string PCI_DEVICES = "/sys/bus/pci/devices/";
constexpr auto DISCOVERY_LIMIT = std::chrono::seconds(10);

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// `name` is `prefix` followed by a decimal number and nothing else.
bool is_numbered(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A SCSI generic node (sgN) or an NVMe controller node (nvmeN), whatever its number; namespace
// and partition nodes (nvme0n1, nvme0n1p2) are no controllers.
bool is_candidate_node(const std::string& name)
{
    return is_numbered(name, "sg") || is_numbered(name, "nvme");
}

// Domain and bus of a PCI address (as in 0000:03 or 10000:e1): all up to its last ':'.
std::string bus_of(const std::string& address)
{
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

// The upstream bridge of every NVMe controller and switch port is removed, unless a disk in
// use (the system disk, a mounted file system, swap, a member of a dm or md device) sits at or
// below it. When what is in use cannot be worked out, nothing is removed.
int rescan_all()
{
    const DisksInUse in_use = find_disks_in_use();
    const std::vector<std::string> classes = {NVME_CONTROLLER_CLASS, SWITCH_PORT_CLASS};
    for (const auto& address : in_use.determined ? pci_addresses(classes) : std::vector<std::string>{}) {
        throw_if_cancelled();
        const std::string function_dir = PCI_DEVICES + address;
        if (!system_view()->exists(function_dir)) {
            continue;
        }
        const std::string bridge = parent_of(system_view()->resolve(function_dir));
        if (!bridge.empty() && system_view()->exists(bridge) && in_use.may_remove(bridge)) {
            system_view()->write_file(bridge + "/remove", "1");
        }
    }
    if (!system_view()->write_file("/sys/bus/pci/rescan", "1")) {
        return -1;
    }
    sleep_for(Milliseconds(500));
    return 0;
}

int rescan_port(const std::string& port)
{
    if (system_view()->exists(port) && find_disks_in_use().may_remove(port)) {
        system_view()->write_file(port + "/remove", "1");
        sleep_for(Milliseconds(500));
    }
    const std::string bridge = parent_of(port);
    if (!bridge.empty() && system_view()->exists(bridge)) {
        const std::string bus = bridge + "/pci_bus/" + bus_of(last_component(port));
        system_view()->write_file(bus + "/rescan", "1");
        sleep_for(Milliseconds(300));
        system_view()->write_file(bus + "/rescan", "1");
        sleep_for(Milliseconds(300));
    }
    return 0;
}

// The candidate nodes in the order the kernel lists /dev (nothing sorts them, so nvme10 comes
// wherever its directory entry is), a system disk's node moved to the front.
std::vector<std::string> list_candidate_nodes()
{
    sleep_for(Milliseconds(1000));
    const std::vector<std::string> system_nodes = system_disk_nodes(find_disks_in_use());
    std::vector<std::string> disks;
    for (const auto& name : system_view()->list_dir("/dev/").value_or(std::vector<std::string>{})) {
        if (!is_candidate_node(name)) {
            continue;
        }
        if (std::find(system_nodes.begin(), system_nodes.end(), "/dev/" + name) != system_nodes.end()) {
            disks.insert(disks.begin(), "/dev/" + name);
        } else {
            disks.push_back("/dev/" + name);
        }
    }
    return disks;
}
}  // namespace

std::vector<std::string> pci_addresses(const std::vector<std::string>& class_names)
{
    std::vector<std::string> addresses;
    for (const auto& line : lines_of(system_view()->lspci())) {
        bool selected = false;
        for (const auto& name : class_names) {
            selected = selected || line.find(name) != std::string::npos;
        }
        if (selected) {
            addresses.push_back(line.substr(0, line.find(' ')));
        }
    }
    return addresses;
}

std::optional<int> scan_device(const std::string& port)
{
    return time_out(DISCOVERY_LIMIT, [port] { return port == "*" ? rescan_all() : rescan_port(port); });
}

std::optional<std::vector<std::string>> list_disks()
{
    return time_out(DISCOVERY_LIMIT, [] { return list_candidate_nodes(); });
}

std::vector<std::string> list_ports()
{
    std::vector<std::string> ports;
    for (const auto& address : pci_addresses({NVME_CONTROLLER_CLASS})) {
        const std::string function_dir = PCI_DEVICES + address;
        if (system_view()->exists(function_dir)) {
            ports.push_back(system_view()->resolve(function_dir));
        }
    }
    return ports;
}

std::string sd_to_sg(const std::string& name)
{
    if (name.find("sd") == std::string::npos) {
        return name;
    }
    std::string disk = name;
    for (auto at = disk.find("/dev/"); at != std::string::npos; at = disk.find("/dev/")) {
        disk.erase(at, 5);
    }
    const std::string generic_dir = "/sys/block/" + disk + "/device/scsi_generic/";
    if (!system_view()->exists(generic_dir)) {
        return disk;
    }
    const auto entries = system_view()->list_dir(generic_dir);
    if (!entries || entries->empty()) {
        return "Unknown";
    }
    return entries->front().empty() ? disk : "/dev/" + entries->front();
}

std::string get_system_disk_name()
{
    try {
        const DisksInUse in_use = find_disks_in_use();
        return in_use.system_disks.empty() ? std::string() : node_of_disk(in_use.system_disks.front());
    } catch (const std::exception&) {
        return {};
    }
}

bool is_system_disk_node(const std::string& node)
{
    const auto nodes = system_disk_nodes(find_disks_in_use());
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

std::optional<std::string> disks_in_use_undetermined()
{
    const DisksInUse in_use = find_disks_in_use();
    return in_use.determined ? std::nullopt : std::optional<std::string>(in_use.why_undetermined);
}

std::string get_disk_name(const std::string& port_path)
{
    const std::string controllers = port_path + "/nvme";
    if (!system_view()->exists(controllers)) {
        return "/dev/nvmex";
    }
    const auto entries = system_view()->list_dir(controllers);
    if (!entries || entries->size() != 1) {
        return "/dev/nvmex";
    }
    return "/dev/" + entries->front();
}

}  // namespace ondrel::device
