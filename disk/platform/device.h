#pragma once
// Module `device`: the device-node primitives and the platform side of discovery.

#include "disk/platform/buffer.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::device {

// Opens the node read-only; the descriptor, or -1 on any failure.
int open_device(const std::string& name);
void close_device(int handle);
// Issues the request on the record in place; a failing call raises std::system_error.
int ioctl(int handle, unsigned long command, void* record);
// "NVME", "SCSI" or nothing, by the path alone.
std::optional<std::string> query_bus_type(const std::string& name, int handle = -1);

// Discovery. scan_device and list_disks carry a 10-second limit: nothing when it passes.
std::optional<int> scan_device(const std::string& port = "*");
std::optional<std::vector<std::string>> list_disks();
std::vector<std::string> list_ports();
std::string sd_to_sg(const std::string& name);
// The node of the disk holding "/boot", else "/" ("/dev/sda", "/dev/nvme10"), or empty.
std::string get_system_disk_name();
// True when `node` (as listed by list_disks) is the node of a disk holding "/" or "/boot".
bool is_system_disk_node(const std::string& node);
// Why the disks in use cannot be worked out, or nothing when they can (then a full re-scan
// removes nothing and only asks the bus to re-scan).
std::optional<std::string> disks_in_use_undetermined();
std::string get_disk_name(const std::string& port_path);

// The PCI addresses that `lspci -D` lists with one of the given class names, in its order.
std::vector<std::string> pci_addresses(const std::vector<std::string>& class_names);

constexpr const char* NVME_CONTROLLER_CLASS = "Non-Volatile memory controller";
constexpr const char* SWITCH_PORT_CLASS = "PEX 9733";

}  // namespace ondrel::device
