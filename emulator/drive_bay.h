#pragma once
// The emulated drive bay: virtual drives on a virtual PCI topology with /dev nodes and mounts.
// It serves both seams, so discovery and every drive command run unchanged against it.

#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "emulator/virtual_nvme_drive.h"
#include "emulator/virtual_sata_drive.h"

#include <chrono>
#include <functional>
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

// How the kernel's SCSI / ATA translation hands back the registers of an ATA PASS-THROUGH
// command. A command that succeeds with CK_COND comes back as RECOVERED ERROR, 00/1D; one that
// fails (ERR, DF, BSY or DRQ in the final status) with a key such as ABORTED COMMAND.
enum class KernelSense {
    descriptor_only,    // D_SENSE set: everything in descriptor format with the 0x09 descriptor
    fixed_old_offsets,  // success in descriptor format; failures in fixed format, registers 8
                        // bytes past the SAT positions, VALID clear (kernels before mid-2024)
    fixed_new_offsets,  // everything in fixed format at the SAT positions with VALID set
};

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
    // A mounted file system. A device named "/dev/<block>" or by a mapper alias is backed by that
    // block device (a partition such as "sda2" or "nvme0n1p2" of a present disk is created on the
    // way); any other source (tmpfs, a pool name, "/dev/root") sits on an anonymous device.
    void add_mount(const std::string& device, const std::string& mount_point, const std::string& fs_type = "ext4");
    // A file system shown as `shown_device` (as in /dev/root) that really lives on `block`.
    void add_mount_of(const std::string& block, const std::string& shown_device, const std::string& mount_point,
                      const std::string& fs_type = "ext4");

    // Block layer. Disks are named as the kernel names them now ("sda", "nvme0n1"); a block
    // device of an NVMe drive follows its controller when it is renumbered.
    std::string add_partition(const std::string& disk, int number);
    // A device-mapper ("dm-0", optionally with its /dev/mapper alias) or md ("md0") device over
    // the given members (partitions are created as with add_mount).
    void add_stacked_device(const std::string& name, const std::vector<std::string>& members,
                            const std::string& mapper_alias = "");
    // An active swap area (a block device node or a swap file).
    void add_swap(const std::string& area);
    // Extra controller entries under a function's "nvme" directory (two controllers on one port).
    void add_controller_entry(const std::string& address, const std::string& entry);
    // A function that still enumerates but reads back all ones.
    void set_function_gone(const std::string& address, bool gone);

    // The kernel the bay's SATA drives sit behind (fixed_old_offsets unless set).
    void set_kernel_sense(KernelSense flavour);
    KernelSense kernel_sense() const;

    // Calls `visit` on every drive of the bay (NVMe drives, then SATA drives) while no command
    // reaches any.
    void for_each_drive(const std::function<void(VirtualDrive&)>& visit);

    // What happens to a drive that changes the firmware it runs: it leaves the bus (a restart, or a
    // removal of its PCI port; a committed image is started when it powers up), and it powers up
    // when it appears on the bus again.
    // firmware_changed: a command changed what the drive keeps across a power cycle (its
    // firmware, configuration, product version or mode), told as the command ends.
    enum class DriveEvent { left_bus, powered_up, firmware_changed };
    // Called, with the bay's lock held and before any command reaches the drive again, on each
    // such event; the listener may look at and power up `drive`, but must not call the bay.
    using DriveEventListener = std::function<void(VirtualDrive& drive, DriveEvent event)>;
    void set_drive_event_listener(DriveEventListener listener);

    // Where a drive is now: "/dev/nvmeN" or "/dev/sgN", its sysfs port, or empty when away.
    std::string node_of(const VirtualDrive& drive) const;
    std::string port_of(const VirtualNvmeDrive& drive) const;
    std::string sysfs_path(const std::string& address) const;

    // Every sysfs write in order, as "path <- text".
    std::vector<std::string> sysfs_writes() const;

    // Hot-plug of a SATA drive (it has no PCI port: it leaves and comes back on its own).
    void unplug(const VirtualSataDrive& drive);
    void replug(const VirtualSataDrive& drive);

    // The next time `drive` leaves the bus (a restart, an unplug, a removal of its port), another
    // device appears and takes the names it had (nvmeN and nvmeNn1; sdX and sgN), as a device
    // plugged in meanwhile would: the kernel gives a newcomer the lowest free numbers. The drive
    // then comes back under the lowest names still free (or its `next_node_index`), and keeps
    // the new names across later restarts. The newcomer answers no drive command.
    void take_names_when_away(const VirtualDrive& drive);

    // The return of a restarted drive. A drive answers on the bus again once it has booted,
    // `boot_time` after its restart (SATA drives 3 s unless set, NVMe drives at once). A SATA
    // drive then comes back on its own; an NVMe drive at the next rescan of its port, or on its
    // own when its slot is hot-plug capable.
    void set_boot_time(const VirtualDrive& drive, Milliseconds boot_time);
    // The slot of the NVMe function at `address` is hot-plug capable (or no longer is).
    void set_hot_plug(const std::string& address, bool capable = true);

    // Kernel device events: whenever an NVMe controller node (nvmeN) or a SCSI-generic node (sgN)
    // appears or goes, every open watch is sent the kernel's "add" or "remove" uevent for it, as
    // text in the kernel's format. While events are lost (a watcher's socket overflowed), none
    // is delivered.
    void set_events_lost(bool lost);
    // Sends a uevent text to every open watch, as a device the bay does not model would.
    void send_uevent(const std::string& text);
    // The PCI address of the SCSI host adapter the SATA drives hang off (in their DEVPATH): the
    // chipset's AHCI controller 0000:00:17.0 unless set.
    void set_sata_host_adapter(const std::string& address);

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
    std::optional<DeviceNumber> file_system_device(const std::string& path);
    std::optional<DeviceNumber> block_node_device(const std::string& path);
    std::optional<std::vector<std::string>> swap_areas();
    int open_device(const std::string& name);
    void close_device(int handle);
    int ioctl(int handle, unsigned long request, void* record);
    std::unique_ptr<DeviceEventWatch> watch_device_events();
    // The uevent texts sent to one watch and not taken yet.
    struct EventQueue;
    // The next event of a watch, waiting up to `timeout` through the process clock; drives that
    // boot meanwhile come back and send theirs.
    std::optional<DeviceEvent> next_event(EventQueue& queue, Milliseconds timeout);

private:
    DriveBay() = default;
    void tell(VirtualDrive& drive, DriveEvent event);
    // Tells firmware_changed when a command left `drive` keeping other than it did.
    void tell_if_firmware_changed(VirtualDrive& drive);

    struct PciFunction {
        std::string address;
        std::string parent;
        std::string description;
        bool present = true;
        bool gone = false;
        std::shared_ptr<VirtualNvmeDrive> drive;
        int controller = -1;
        std::vector<std::string> extra_controllers;
        bool hot_plug = false;
        Milliseconds boot_time{0};
        std::optional<std::chrono::system_clock::time_point> back_at;  // booted, after a restart
    };
    struct SataSlot {
        std::shared_ptr<VirtualSataDrive> drive;
        std::string disk_name;
        int generic = -1;
        bool plugged = true;
        std::optional<std::chrono::system_clock::time_point> back_at;  // after a restart
        Milliseconds boot_time{3000};
    };
    struct DevNode {
        std::string name;
        std::shared_ptr<VirtualDrive> drive;
        bool generic = false;
    };
    struct BlockDevice {
        std::string sata_disk;     // a SATA disk or its partition
        std::string nvme_address;  // the namespace of the controller at this address, or its partition
        std::string stacked_name;  // a dm or md device
        std::string alias;
        int partition = 0;
        std::vector<std::size_t> members;
        DeviceNumber number;
    };
    struct BayMount {
        MountEntry entry;
        std::optional<std::size_t> block;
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
    // Removes the drive's nodes; a newcomer takes their names when the drive was marked so.
    void leave_bus(const VirtualDrive& drive);
    bool node_taken(const std::string& name) const;
    // A controller of the bay has the number, or a node holds its name.
    bool controller_in_use(int index) const;
    int lowest_free_controller() const;
    int lowest_free_generic() const;
    std::string lowest_free_disk_name() const;
    void rename_disk(SataSlot& slot, const std::string& name);
    std::vector<std::string> nvme_entries(const PciFunction& function) const;
    unsigned long incarnation_of(const VirtualDrive& drive) const;
    void drive_restarted(const VirtualDrive& drive);
    // SATA drives that restarted come back on their own once their time has come.
    void settle();
    void plug_in(SataSlot& slot);
    // Drives in hot-plug slots that have booted come up on their own.
    void settle_hot_plug(std::chrono::system_clock::time_point now);
    // A restarted drive that has not booted yet.
    bool booting(const PciFunction& function) const;
    // How long until the next restarted drive that comes back on its own has booted.
    std::optional<Milliseconds> time_to_next_boot() const;
    // Sends the uevent of a node that appears ("add") or goes ("remove"), nvmeN and sgN only.
    void announce(const char* action, const std::string& node, const VirtualDrive* drive);
    std::string devpath_of(const std::string& node, const VirtualDrive* drive) const;
    void deliver(const std::string& text);

    std::size_t add_block(BlockDevice block);
    std::optional<std::size_t> whole_disk_named(const std::string& name) const;
    std::optional<std::size_t> block_named(const std::string& name) const;
    // The block device a name stands for, creating a partition of a present disk when needed.
    std::optional<std::size_t> block_for(const std::string& name);
    bool block_present(const BlockDevice& block) const;
    std::string block_name(const BlockDevice& block) const;
    std::string block_dir(const BlockDevice& block) const;
    std::optional<std::string> resolve_block(const std::string& path) const;
    std::optional<std::vector<std::string>> list_block_dir(const std::string& path) const;
    std::optional<DeviceNumber> block_node(const std::string& path) const;

    // A command reaches its drive in three steps: the descriptor is checked with the bay's lock
    // held; the drive works on it with only the drive's command lock held, so drives work in
    // parallel; its answer is made with the bay's lock held again, if the drive is still there.
    OpenFile file_for(int handle, unsigned long request) const;
    void answer(const OpenFile& file, const std::function<void()>& make_answer);
    int nvme_ioctl(const OpenFile& file, void* record);
    int sg_ioctl(const OpenFile& file, void* record);

    mutable std::recursive_mutex mutex_;
    std::vector<PciFunction> functions_;
    std::vector<SataSlot> sata_;
    std::vector<DevNode> dev_;
    std::vector<BayMount> mounts_;
    std::vector<BlockDevice> blocks_;
    std::vector<std::string> swaps_;
    std::map<int, OpenFile> open_files_;
    std::map<const VirtualDrive*, unsigned long> incarnations_;
    std::vector<const VirtualDrive*> names_taken_when_away_;
    std::vector<std::string> writes_;
    KernelSense kernel_sense_ = KernelSense::fixed_old_offsets;
    DriveEventListener drive_event_listener_;
    std::map<const VirtualDrive*, FirmwareState> told_states_;  // what each drive kept when last looked at
    int next_handle_ = 100;
    std::vector<std::weak_ptr<EventQueue>> watches_;
    bool events_lost_ = false;
    unsigned long long next_seqnum_ = 1;
    std::string sata_host_adapter_ = "0000:00:17.0";
    unsigned long next_incarnation_ = 1;
};

}  // namespace ondrel::emulator
