#pragma once
// The emulated drive bay: virtual drives on a virtual PCI topology with /dev nodes and mounts.
// It serves both seams, so discovery and every drive command run unchanged against it.

#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "emulator/virtual_nvme_drive.h"
#include "emulator/virtual_sata_drive.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::emulator {

constexpr const char* ROOT_PORT_DESCRIPTION = "PCI bridge: Intel Corporation Device 7ab8 (rev 11)";
constexpr const char* SWITCH_PORT_DESCRIPTION =
    "PCI bridge: PLX Technology, Inc. PEX 9733 33-lane, 9-port PCI Express Gen 3 (8.0 GT/s) Switch (rev b0)";

class DriveBay : public std::enable_shared_from_this<DriveBay> {
public:
    static std::shared_ptr<DriveBay> create();

    // Topology. A bridge with an empty parent hangs off the root complex.
    void add_bridge(const std::string& address, const std::string& parent = "",
                    const std::string& description = ROOT_PORT_DESCRIPTION);
    void add_switch_port(const std::string& address, const std::string& parent);
    void add_pci_function(const std::string& address, const std::string& parent, const std::string& description);
    void add_nvme(std::shared_ptr<VirtualNvmeDrive> drive, const std::string& address, const std::string& bridge);
    void add_sata(std::shared_ptr<VirtualSataDrive> drive, const std::string& disk_name);
    void add_dev_node(const std::string& name);
    void add_mount(const std::string& device, const std::string& mount_point, const std::string& fs_type = "ext4");
    // Extra controller entries under a function's "nvme" directory (two controllers on one port).
    void add_controller_entry(const std::string& address, const std::string& entry);
    // A function that still enumerates but reads back all ones.
    void set_function_gone(const std::string& address, bool gone);

    // Where a drive is now: "/dev/nvmeN" or "/dev/sgN", its sysfs port, or empty when away.
    std::string node_of(const VirtualDrive& drive) const;
    std::string port_of(const VirtualNvmeDrive& drive) const;
    std::string sysfs_path(const std::string& address) const;

    // Every sysfs write in order, as "path <- text".
    std::vector<std::string> sysfs_writes() const;

    // Hot-plug of a SATA drive (it has no PCI port: it leaves and comes back on its own).
    void unplug(const VirtualSataDrive& drive);
    void replug(const VirtualSataDrive& drive);

    std::shared_ptr<SystemView> system_view();
    std::shared_ptr<DeviceBackend> device_backend();
    // Installs this bay as the process's device back-end and system view.
    void install();

    // Seam operations (used by the two adapters).
    std::string lspci();
    std::vector<MountEntry> mounts();
    bool exists(const std::string& path);
    std::optional<std::vector<std::string>> list_dir(const std::string& path);
    std::string resolve(const std::string& path);
    bool write_file(const std::string& path, const std::string& text);
    int open_device(const std::string& name);
    void close_device(int handle);
    int ioctl(int handle, unsigned long request, void* record);

private:
    DriveBay() = default;

    struct PciFunction {
        std::string address;
        std::string parent;
        std::string description;
        bool present = true;
        bool gone = false;
        std::shared_ptr<VirtualNvmeDrive> drive;
        int controller = -1;
        std::vector<std::string> extra_controllers;
    };
    struct SataSlot {
        std::shared_ptr<VirtualSataDrive> drive;
        std::string disk_name;
        int generic = -1;
        bool plugged = true;
        std::optional<std::chrono::system_clock::time_point> back_at;  // after a restart
    };
    struct DevNode {
        std::string name;
        std::shared_ptr<VirtualDrive> drive;
        bool generic = false;
    };
    struct OpenFile {
        std::string node;
        std::shared_ptr<VirtualDrive> drive;
        unsigned long incarnation = 0;
    };

    PciFunction* function_at(const std::string& address);
    const PciFunction* function_at(const std::string& address) const;
    const PciFunction* function_by_sysfs(const std::string& path) const;
    std::string chain_of(const PciFunction& function) const;
    bool ancestors_present(const PciFunction& function) const;
    void remove_subtree(const std::string& address);
    void rescan_below(const std::string& parent, const std::string& bus);
    void bring_up(PciFunction& function);
    void take_down(PciFunction& function);
    void add_node(const std::string& name, std::shared_ptr<VirtualDrive> drive, bool generic = false);
    void remove_nodes_of(const VirtualDrive& drive);
    int lowest_free_controller() const;
    int lowest_free_generic() const;
    std::vector<std::string> nvme_entries(const PciFunction& function) const;
    unsigned long incarnation_of(const VirtualDrive& drive) const;
    void drive_restarted(const VirtualDrive& drive);
    // SATA drives that restarted come back on their own once their time has come.
    void settle();
    void plug_in(SataSlot& slot);

    int nvme_ioctl(VirtualDrive& drive, void* record);
    int sg_ioctl(VirtualDrive& drive, void* record);

    mutable std::recursive_mutex mutex_;
    std::vector<PciFunction> functions_;
    std::vector<SataSlot> sata_;
    std::vector<DevNode> dev_;
    std::vector<MountEntry> mounts_;
    std::map<int, OpenFile> open_files_;
    std::map<const VirtualDrive*, unsigned long> incarnations_;
    std::vector<std::string> writes_;
    int next_handle_ = 100;
    unsigned long next_incarnation_ = 1;
};

}  // namespace ondrel::emulator
