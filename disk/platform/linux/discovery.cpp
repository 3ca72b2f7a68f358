#include "disk/platform/device.h"
#include "disk/platform/system_view.h"
#include "disk/time_out.h"
#include "utils/clock.h"
#include "utils/text_helpers.h"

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




// First fields of the local mounts whose mount point ends in `suffix`, one a line, as a
// `df -lh | grep | cut` pipeline would print them (leading and trailing newlines dropped).
std::string devices_mounted_at(const std::string& suffix)
{
    std::string text;
    for (const auto& mount : system_view()->mounts()) {
        if (ends_with(mount.mount_point, suffix)) {
            text += mount.device + "\n";
        }
    }
    const auto first = text.find_first_not_of('\n');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of('\n');
    return text.substr(first, last - first + 1);
}

std::string whole_disk_of(const std::string& devices)
{
    if (devices.find("/dev/sd") != std::string::npos) {
        return devices.substr(0, 8);
    }
    if (devices.find("/dev/nvme") != std::string::npos) {
        return devices.substr(0, 10);
    }
    return {};
}

// "sg" and exactly one word character, or "nvme" and exactly one digit.
bool is_candidate_node(const std::string& name)
{
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    if (name.size() == 3 && name.compare(0, 2, "sg") == 0) {
        return word(name[2]);
    }
    if (name.size() == 5 && name.compare(0, 4, "nvme") == 0) {
        return std::isdigit(static_cast<unsigned char>(name[4])) != 0;
    }
    return false;
}

int rescan_all()
{
    const std::vector<std::string> classes = {NVME_CONTROLLER_CLASS, SWITCH_PORT_CLASS};
    for (const auto& address : pci_addresses(classes)) {
        throw_if_cancelled();
        const std::string function_dir = PCI_DEVICES + address;
        if (!system_view()->exists(function_dir)) {
            continue;
        }
        const std::string bridge = parent_of(system_view()->resolve(function_dir));
        if (!bridge.empty() && system_view()->exists(bridge) &&
            get_disk_name(function_dir) != get_system_disk_name()) {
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
    if (system_view()->exists(port)) {
        system_view()->write_file(port + "/remove", "1");
        sleep_for(Milliseconds(500));
    }
    const std::string bridge = parent_of(port);
    if (!bridge.empty() && system_view()->exists(bridge)) {
        const std::string bus = bridge + "/pci_bus/" + last_component(port).substr(0, 7);
        system_view()->write_file(bus + "/rescan", "1");
        sleep_for(Milliseconds(300));
        system_view()->write_file(bus + "/rescan", "1");
        sleep_for(Milliseconds(300));
    }
    return 0;
}

std::vector<std::string> list_candidate_nodes()
{
    sleep_for(Milliseconds(1000));
    const std::string system_generic = sd_to_sg(get_system_disk_name());
    std::vector<std::string> disks;
    for (const auto& name : system_view()->list_dir("/dev/").value_or(std::vector<std::string>{})) {
        if (!is_candidate_node(name)) {
            continue;
        }
        if (system_generic.find(name) != std::string::npos) {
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
        const std::string boot = whole_disk_of(devices_mounted_at("/boot"));
        if (!boot.empty()) {
            return boot;
        }
        return whole_disk_of(devices_mounted_at("/"));
    } catch (const std::exception&) {
        return {};
    }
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
