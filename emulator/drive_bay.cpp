/*
 * Emulates a computer's storage topology in memory and answers sysfs, /dev and lspci questions
 * from it. Folder paths are not stored but worked out from the parent links of the PCI functions,
 * while a table of nodes holds what /dev shows. A restart takes a drive off the bus and notes when
 * it will be ready; no thread brings it back, so calls that run settle(), or a rescan written to
 * sysfs, do. Two thin adapters carry the program's calls to the one bay, whose recursive lock lets
 * a drive call back into it while it answers.
 */
#include "emulator/drive_bay.h"

#include "utils/clock.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <utility>

namespace ondrel::emulator {

namespace {
// The closing slash belongs to each prefix: what follows it starts directly with an address or a
// name, and a folder whose name merely begins alike does not match.
const std::string PCI_DEVICES = "/sys/bus/pci/devices/";
const std::string SYS_DEVICES = "/sys/devices/";
const std::string SYS_BLOCK = "/sys/block/";

std::string strip_trailing_slashes(std::string path)
{
    // The size check keeps the root: "/dev//" becomes "/dev", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Domain and bus of a PCI address (0000:03, or 10000:e1 behind a VMD): all up to its last ':'.
std::string bus_of(const std::string& address)
{
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

// The suffix of `path` below `base`, or nothing when `path` is not `base` or below it.
std::optional<std::string> suffix_below(const std::string& path, const std::string& base)
{
    if (!starts_with(path, base)) {
        return std::nullopt;
    }
    const std::string rest = path.substr(base.size());
    // The match must end at a folder boundary: "/sys/devices" starts with "/sys/dev", but the rest
    // "ices" has no leading slash, so it is not below it.
    if (!rest.empty() && rest.front() != '/') {
        return std::nullopt;
    }
    return rest;
}

// Holds nothing but a share in the bay, so the bay lives as long as its views do, and several
// views give the same answers.
class BaySystemView : public SystemView {
public:
    explicit BaySystemView(std::shared_ptr<DriveBay> bay) : bay_(std::move(bay)) {}
    std::string lspci() override { return bay_->lspci(); }
    std::vector<MountEntry> mounts() override { return bay_->mounts(); }
    bool exists(const std::string& path) override { return bay_->exists(path); }
    std::optional<std::vector<std::string>> list_dir(const std::string& path) override { return bay_->list_dir(path); }
    std::string resolve(const std::string& path) override { return bay_->resolve(path); }
    // The bay's links all lead within /sys, and none of its folders is open to other users.
    ContainedPath resolve_within(const std::string& tree, const std::string& path) override
    {
        // Compares the text alone, before the bay is asked; the target of a link gets the same
        // test further down.
        if (!suffix_below(path, tree)) {
            return {ContainedPath::Outcome::refused, {}, path + " is not below " + tree};
        }
        std::string resolved = bay_->resolve(path);
        if (resolved.empty() && bay_->exists(path)) {
            resolved = path;  // a node or folder that is no link
        }
        if (resolved.empty()) {
            return {ContainedPath::Outcome::missing, {}, {}};
        }
        // A path inside the tree can still lead out of it: an entry of /sys/bus/pci/devices
        // resolves to a place below /sys/devices, which is within the tree /sys but not within
        // /sys/bus.
        if (!suffix_below(resolved, tree)) {
            return {ContainedPath::Outcome::refused, {}, path + " leads out of " + tree};
        }
        return {ContainedPath::Outcome::resolved, resolved, {}};
    }
    bool write_file(const std::string& path, const std::string& text) override { return bay_->write_file(path, text); }
    std::optional<DeviceNumber> file_system_device(const std::string& path) override
    {
        return bay_->file_system_device(path);
    }
    std::optional<DeviceNumber> block_node_device(const std::string& path) override
    {
        return bay_->block_node_device(path);
    }
    std::optional<std::vector<std::string>> swap_areas() override { return bay_->swap_areas(); }
    std::unique_ptr<DeviceEventWatch> watch_device_events() override { return bay_->watch_device_events(); }

private:
    std::shared_ptr<DriveBay> bay_;
};

class BayDeviceBackend : public DeviceBackend {
public:
    explicit BayDeviceBackend(std::shared_ptr<DriveBay> bay) : bay_(std::move(bay)) {}
    int open_device(const std::string& name) override { return bay_->open_device(name); }
    void close_device(int handle) override { bay_->close_device(handle); }
    int ioctl(int handle, unsigned long request, void* record) override { return bay_->ioctl(handle, request, record); }

private:
    std::shared_ptr<DriveBay> bay_;
};
}  // namespace

// shared_from_this() needs a bay that a shared_ptr already owns; creating it here provides that
// for system_view(), device_backend() and watch_device_events().
std::shared_ptr<DriveBay> DriveBay::create()
{
    return std::shared_ptr<DriveBay>(new DriveBay());
}

std::shared_ptr<SystemView> DriveBay::system_view()
{
    return std::make_shared<BaySystemView>(shared_from_this());
}

std::shared_ptr<DeviceBackend> DriveBay::device_backend()
{
    return std::make_shared<BayDeviceBackend>(shared_from_this());
}

// Both seams must stand on the same bay, since the names the view lists are the ones the backend
// is asked to open.
void DriveBay::install()
{
    install_system_view(system_view());
    install_device_backend(device_backend());
}

// The visitor runs under the lock and inside the loops over the bay's lists. It may call the bay
// from the same thread, but must not add functions or drives, which would change the lists being
// walked.
void DriveBay::for_each_drive(const std::function<void(VirtualDrive&)>& visit)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& function : functions_) {
        if (function.drive) {
            visit(*function.drive);
        }
    }
    // A SATA slot exists only with its drive, so unlike a PCI function it needs no test for one.
    for (const auto& slot : sata_) {
        visit(*slot.drive);
    }
}

// --- topology ---------------------------------------------------------------------------

void DriveBay::add_bridge(const std::string& address, const std::string& parent, const std::string& description)
{
    add_pci_function(address, parent, description);
}

void DriveBay::add_switch_port(const std::string& address, const std::string& parent)
{
    add_pci_function(address, parent, SWITCH_PORT_DESCRIPTION);
}

// Makes a function without a drive, as bridges and switch ports are. A parent address that no
// function has ends the walk upwards, so the function then sits directly below the root complex.
void DriveBay::add_pci_function(const std::string& address, const std::string& parent, const std::string& description)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PciFunction function;
    function.address = address;
    function.parent = parent;
    function.description = description;
    functions_.push_back(function);
}

// Add the bridge first: the path in the node's event is built from the parents known at that
// moment, and without the bridge it would start at the drive itself.
void DriveBay::add_nvme(std::shared_ptr<VirtualNvmeDrive> drive, const std::string& address, const std::string& bridge)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PciFunction function;
    function.address = address;
    function.parent = bridge;
    // Reads the PCI id before the next line moves the drive away.
    function.description = "Non-Volatile memory controller: Device " + drive->pci_id + " (rev 01)";
    function.drive = std::move(drive);
    const VirtualDrive* added = function.drive.get();
    // The hook is kept by the drive, so it holds plain pointers; a shared_ptr to the drive in its
    // own hook would keep it alive for good.
    function.drive->set_restart_hook([this, added] { drive_restarted(*added); });
    functions_.push_back(function);
    // Works on the stored entry, not on the local copy: bring_up() changes it, and devpath_of()
    // looks the drive up in functions_.
    bring_up(functions_.back());
    BlockDevice name_space;
    name_space.nvme_address = address;
    add_block(name_space);
}

void DriveBay::add_sata(std::shared_ptr<VirtualSataDrive> drive, const std::string& disk_name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SataSlot slot;
    slot.drive = std::move(drive);
    slot.disk_name = disk_name;
    slot.generic = lowest_free_generic();
    incarnations_[slot.drive.get()] = next_incarnation_++;
    // The nodes come before the slot is stored. devpath_of() then finds no slot with this drive
    // and ends at the size of the list, which is the index the slot is about to get: the third
    // drive is host 2 on ata3.
    add_node(disk_name, slot.drive);
    add_node("sg" + std::to_string(slot.generic), slot.drive, true);
    const VirtualDrive* added = slot.drive.get();
    slot.drive->set_restart_hook([this, added] { drive_restarted(*added); });
    sata_.push_back(slot);
    BlockDevice disk;
    disk.sata_disk = disk_name;
    add_block(disk);
}

// The node belongs to no drive, so no drive's departure removes it, and its name counts as taken
// when numbers are given out.
void DriveBay::add_dev_node(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    add_node(name, nullptr);
}

// The entry is listed in the function's nvme folder after the controller's own name, or alone when
// there is no controller. An unknown address changes nothing.
void DriveBay::add_controller_entry(const std::string& address, const std::string& entry)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto* function = function_at(address)) {
        function->extra_controllers.push_back(entry);
    }
}

void DriveBay::set_function_gone(const std::string& address, bool gone)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto* function = function_at(address)) {
        function->gone = gone;
    }
}

void DriveBay::set_kernel_sense(KernelSense flavour)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    kernel_sense_ = flavour;
}

KernelSense DriveBay::kernel_sense() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return kernel_sense_;
}

// Empty while the drive is off the bus. It does not call settle(), so a drive whose boot time has
// just run out still has no node until another call settles the bay.
std::string DriveBay::node_of(const VirtualDrive& drive) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& function : functions_) {
        if (function.drive.get() == &drive && function.controller >= 0) {
            return "/dev/nvme" + std::to_string(function.controller);
        }
    }
    for (const auto& slot : sata_) {
        if (slot.drive.get() == &drive && slot.plugged) {
            return "/dev/sg" + std::to_string(slot.generic);
        }
    }
    return {};
}

// Gives the folder of the drive's own PCI function, not of the bridge above it, and gives it also
// while the drive is away, because the path follows from the topology alone.
std::string DriveBay::port_of(const VirtualNvmeDrive& drive) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& function : functions_) {
        if (function.drive.get() == &drive) {
            return sysfs_path(function.address);
        }
    }
    return {};
}

std::string DriveBay::sysfs_path(const std::string& address) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const PciFunction* function = function_at(address);
    return function == nullptr ? std::string() : chain_of(*function);
}

std::vector<std::string> DriveBay::sysfs_writes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return writes_;
}

// Sets no time of return, so settle() leaves the slot empty until replug(). The listener is not
// told, unlike on a restart.
void DriveBay::unplug(const VirtualSataDrive& drive)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& slot : sata_) {
        if (slot.drive.get() == &drive && slot.plugged) {
            slot.plugged = false;
            leave_bus(drive);
            // A new number tells the drive before the departure from the drive after it, though it
            // is the same object; a number noted earlier no longer matches.
            incarnations_[&drive] = next_incarnation_++;
        }
    }
}

// Marks the drive for one departure: leave_bus() uses up one mark, so two calls cover the next two
// departures.
void DriveBay::take_names_when_away(const VirtualDrive& drive)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    names_taken_when_away_.push_back(&drive);
}

// Plugs the drive in at once, whatever is left of its boot time or its away_rounds.
void DriveBay::replug(const VirtualSataDrive& drive)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& slot : sata_) {
        if (slot.drive.get() == &drive && !slot.plugged) {
            plug_in(slot);
        }
    }
}

// Settles the names first, then powers the drive up, and adds the nodes last, so that an event
// about a node speaks of a running drive under its final name.
void DriveBay::plug_in(SataSlot& slot)
{
    slot.plugged = true;
    slot.back_at.reset();
    slot.generic = lowest_free_generic();
    // The wish is used up by this return whether or not it can be met. With sg0 and sg2 taken, a
    // wish for 5 gives sg5, while a wish for 2 falls back to the lowest free, sg1.
    if (const auto wanted = std::exchange(slot.drive->next_node_index, std::nullopt)) {
        slot.generic = node_taken("sg" + std::to_string(*wanted)) ? slot.generic : *wanted;
    }
    // Another node may have got the disk's name while it was away, for example through
    // leave_bus(); its own nodes are gone by now, so a match means a stranger.
    if (node_taken(slot.disk_name)) {
        rename_disk(slot, lowest_free_disk_name());
    }
    slot.drive->power_up();
    tell(*slot.drive, DriveEvent::powered_up);
    add_node(slot.disk_name, slot.drive);
    add_node("sg" + std::to_string(slot.generic), slot.drive, true);
}

// Notes the present firmware state of each drive as already told, so the new listener hears only
// of what changes from here on.
void DriveBay::set_drive_event_listener(DriveEventListener listener)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    drive_event_listener_ = std::move(listener);
    told_states_.clear();
    for_each_drive([this](VirtualDrive& drive) {
        if (const auto state = drive.firmware_state()) {
            told_states_[&drive] = *state;
        }
    });
}

void DriveBay::tell_if_firmware_changed(VirtualDrive& drive)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!drive_event_listener_) {
        return;
    }
    const auto state = drive.firmware_state();
    // A drive that gives no state keeps the last one told, and is compared with that when it
    // answers again.
    if (!state) {
        return;
    }
    FirmwareState& told = told_states_[&drive];
    if (told != *state) {
        // Stored before the listener runs, so a listener that leads back here finds nothing new
        // and the change is told once.
        told = *state;
        tell(drive, DriveEvent::firmware_changed);
    }
}

// The callers hold the bay's lock. A listener may call the bay from this thread, but must not wait
// for another thread that needs the bay, or both would stand still.
void DriveBay::tell(VirtualDrive& drive, DriveEvent event)
{
    if (drive_event_listener_) {
        drive_event_listener_(drive, event);
    }
}

void DriveBay::drive_restarted(const VirtualDrive& drive)
{
    // A restart comes from a command the drive is answering (the bay's lock is held already) or
    // from outside any command, as a power cycle: the bay changes under its lock either way.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& function : functions_) {
        // A drive already off the bus is passed over, so a second restart does not begin its wait
        // anew.
        if (function.drive.get() == &drive && function.present) {
            take_down(function);  // it powers up when it next appears
            // With a boot time of 8 seconds, a rescan after 5 seconds finds nothing and one after
            // 8 can bring the drive up. In a hot-plug slot settle() does it without a rescan.
            function.back_at = ondrel::clock().now() + function.boot_time;
        }
    }
    for (auto& slot : sata_) {
        if (slot.drive.get() == &drive && slot.plugged) {
            slot.plugged = false;
            leave_bus(drive);
            incarnations_[&drive] = next_incarnation_++;
            slot.back_at = ondrel::clock().now() + slot.boot_time;
            tell(*slot.drive, DriveEvent::left_bus);
        }
    }
}

// Catches the bay up with the clock; the caller must hold the lock. Whatever fell due since the
// last call happens now, so a drive's return is seen on the next call that settles, not at the
// moment itself.
void DriveBay::settle()
{
    const auto now = ondrel::clock().now();
    settle_hot_plug(now);
    for (auto& slot : sata_) {
        if (slot.plugged || !slot.back_at || now < *slot.back_at) {
            continue;
        }
        // A negative count means no return by itself: without a time, later calls skip the slot,
        // and only replug() fills it.
        if (slot.drive->away_rounds < 0) {
            slot.back_at.reset();
            continue;
        }
        // Each boot that runs out uses up one round. With 2 rounds and 10 seconds of boot time the
        // drive returns after 30 seconds at the earliest, later if calls are rare, since the new
        // wait counts from this call.
        if (slot.drive->away_rounds > 0) {
            --slot.drive->away_rounds;
            slot.back_at = now + slot.boot_time;
            continue;
        }
        plug_in(slot);
    }
}

// Answers null for an address that no function has; walks up the parents rely on that to end at
// the top.
DriveBay::PciFunction* DriveBay::function_at(const std::string& address)
{
    for (auto& function : functions_) {
        if (function.address == address) {
            return &function;
        }
    }
    return nullptr;
}

const DriveBay::PciFunction* DriveBay::function_at(const std::string& address) const
{
    return const_cast<DriveBay*>(this)->function_at(address);
}

// Puts the ancestors' addresses in order from the top: 0000:03:00.0 below 0000:00:01.0 gives
// /sys/devices/pci0000:00/0000:00:01.0/0000:03:00.0. Whether they are present plays no part.
// Parent links must not form a circle, or the walk would not end.
std::string DriveBay::chain_of(const PciFunction& function) const
{
    std::vector<std::string> chain{function.address};
    for (const PciFunction* up = function_at(function.parent); up != nullptr; up = function_at(up->parent)) {
        chain.insert(chain.begin(), up->address);
    }
    std::string path = SYS_DEVICES + "pci" + bus_of(chain.front());
    for (const auto& address : chain) {
        path += "/" + address;
    }
    return path;
}

// Tests the function itself and all above it, because a drive cannot be reached through a bridge
// that was removed, even if its own flag were still set.
bool DriveBay::ancestors_present(const PciFunction& function) const
{
    for (const PciFunction* at = &function; at != nullptr; at = function_at(at->parent)) {
        if (!at->present) {
            return false;
        }
    }
    return true;
}

const DriveBay::PciFunction* DriveBay::function_by_sysfs(const std::string& path) const
{
    for (const auto& function : functions_) {
        if (chain_of(function) == path) {
            return &function;
        }
    }
    return nullptr;
}

// Makes one attempt to put a function on the bus and may leave it absent; callers look at present
// to learn the result. A function without a drive comes up at once.
void DriveBay::bring_up(PciFunction& function)
{
    if (booting(function)) {
        return;  // a restarted drive answers no rescan before it has booted
    }
    // A positive count is a number of attempts to miss: with 1, this rescan only lowers it to 0
    // and the next one finds the drive. A negative count stays as it is, and the drive answers
    // none.
    if (function.drive && function.drive->away_rounds != 0) {
        if (function.drive->away_rounds > 0) {
            --function.drive->away_rounds;
        }
        return;  // the controller does not answer this rescan
    }
    function.present = true;
    function.back_at.reset();
    // No controller number means that the drive is off the bus; one that has its number is not
    // powered up a second time.
    if (function.drive && function.controller < 0) {
        function.drive->power_up();
        tell(*function.drive, DriveEvent::powered_up);
        function.controller = lowest_free_controller();
        if (const auto wanted = std::exchange(function.drive->next_node_index, std::nullopt)) {
            function.controller = controller_in_use(*wanted) ? function.controller : *wanted;
        }
        incarnations_[function.drive.get()] = next_incarnation_++;
        const std::string node = "nvme" + std::to_string(function.controller);
        add_node(node, function.drive);
        // The namespace node gets no event of its own: announce() takes only names that are a
        // prefix and digits, and "nvme0n1" is not.
        add_node(node + "n1", function.drive);
    }
}

// Leaves the return time empty, so after a plain removal only a rescan brings the drive back;
// drive_restarted() sets the time afterwards. The listener is told last, when the nodes and the
// number are already gone.
void DriveBay::take_down(PciFunction& function)
{
    function.present = false;
    if (function.drive) {
        leave_bus(*function.drive);
        function.controller = -1;
        incarnations_[function.drive.get()] = next_incarnation_++;
        tell(*function.drive, DriveEvent::left_bus);
    }
}

// Walks up from each function and takes it down when the address is its own or an ancestor's. The
// entries stay in functions_, which is how a later rescan finds them; those already absent are
// skipped and not told twice.
void DriveBay::remove_subtree(const std::string& address)
{
    for (auto& function : functions_) {
        for (const PciFunction* at = &function; at != nullptr; at = function_at(at->parent)) {
            if (at->address == address) {
                if (function.present) {
                    take_down(function);
                }
                break;
            }
        }
    }
}

// An empty parent means the whole tree. Otherwise only what hangs below that bridge on the given
// bus is tried, at any depth.
void DriveBay::rescan_below(const std::string& parent, const std::string& bus)
{
    // The kernel probes in bus order, parents before their children: bring functions up in
    // address order, pass after pass, until nothing more appears.
    std::vector<PciFunction*> order;
    for (auto& function : functions_) {
        order.push_back(&function);
    }
    std::sort(order.begin(), order.end(),
              [](const PciFunction* a, const PciFunction* b) { return a->address < b->address; });
    // Gives each function one attempt per rescan. Without it a drive with away_rounds of 2 could
    // use up both in the passes of a single rescan and appear too early.
    std::vector<const PciFunction*> tried;
    for (bool changed = true; changed;) {
        changed = false;
        for (PciFunction* function : order) {
            if (function->present || std::find(tried.begin(), tried.end(), function) != tried.end()) {
                continue;
            }
            bool below = parent.empty();
            // Climbs to the ancestor directly below the parent and compares its address with the
            // bus, so a drive behind a nested bridge counts although its own bus differs.
            for (const PciFunction* at = function; !below && at != nullptr; at = function_at(at->parent)) {
                below = at->parent == parent && starts_with(at->address, bus);
            }
            const PciFunction* up = function_at(function->parent);
            // A child waits until the bridges above it are up. One whose address sorts before its
            // bridge's is passed over in this round and gets its attempt in the next.
            if (below && (up == nullptr || ancestors_present(*up))) {
                tried.push_back(function);
                bring_up(*function);
                changed = changed || function->present;
            }
        }
    }
}

void DriveBay::add_node(const std::string& name, std::shared_ptr<VirtualDrive> drive, bool generic)
{
    // The event comes before the entry, and before the drive pointer is moved away. next_event()
    // reads its queue under the bay's lock, so a watcher that sees the event also finds the node.
    announce("add", name, drive.get());
    dev_.push_back({name, std::move(drive), generic});
}

void DriveBay::remove_nodes_of(const VirtualDrive& drive)
{
    for (const auto& node : dev_) {
        if (node.drive.get() == &drive) {
            announce("remove", node.name, &drive);
        }
    }
    dev_.erase(
        std::remove_if(dev_.begin(), dev_.end(), [&](const DevNode& node) { return node.drive.get() == &drive; }),
        dev_.end());
}

// Removes the drive's nodes and, if it was marked, gives their names to nodes without a drive. A
// drive that was nvme0 then finds that number taken when it returns and becomes nvme1, if that is
// free.
void DriveBay::leave_bus(const VirtualDrive& drive)
{
    const auto marked = std::find(names_taken_when_away_.begin(), names_taken_when_away_.end(), &drive);
    if (marked == names_taken_when_away_.end()) {
        remove_nodes_of(drive);
        return;
    }
    names_taken_when_away_.erase(marked);
    // The names are copied first, because the removal erases the entries they stand in.
    std::vector<std::string> names;
    for (const auto& node : dev_) {
        if (node.drive.get() == &drive) {
            names.push_back(node.name);
        }
    }
    remove_nodes_of(drive);
    for (const auto& name : names) {
        add_node(name, nullptr);
    }
}

bool DriveBay::node_taken(const std::string& name) const
{
    return std::any_of(dev_.begin(), dev_.end(), [&](const DevNode& node) { return node.name == name; });
}

// A number is also in use when a node without a drive holds its name, so both the functions and
// the node table are asked.
bool DriveBay::controller_in_use(int index) const
{
    return std::any_of(functions_.begin(), functions_.end(),
                       [&](const PciFunction& function) { return function.controller == index; }) ||
           node_taken("nvme" + std::to_string(index));
}

int DriveBay::lowest_free_controller() const
{
    for (int index = 0;; ++index) {
        if (!controller_in_use(index)) {
            return index;
        }
    }
}

int DriveBay::lowest_free_generic() const
{
    for (int index = 0;; ++index) {
        // Asks the node table alone: an unplugged slot still remembers its old number but does not
        // reserve it.
        if (!node_taken("sg" + std::to_string(index))) {
            return index;
        }
    }
}

// The sd driver names disks sda ... sdz, then sdaa ...: the lowest name that no node and no
// disk of the bay (plugged or not) holds.
std::string DriveBay::lowest_free_disk_name() const
{
    for (int index = 0;; ++index) {
        std::string suffix;
        // Builds the letters from the last to the first. The 1 taken off each time is there
        // because no letter stands for zero: 25 gives z, 26 gives a and then a, hence sdaa, and 27
        // gives sdab.
        for (int rest = index; rest >= 0; rest = rest / 26 - 1) {
            suffix.insert(suffix.begin(), static_cast<char>('a' + rest % 26));
        }
        const std::string name = "sd" + suffix;
        const bool held =
            std::any_of(sata_.begin(), sata_.end(), [&](const SataSlot& slot) { return slot.disk_name == name; });
        if (!held && !node_taken(name)) {
            return name;
        }
    }
}

// The block devices refer to the disk by name, so they are changed while the slot still holds the
// old one to compare with.
void DriveBay::rename_disk(SataSlot& slot, const std::string& name)
{
    for (auto& block : blocks_) {
        if (block.sata_disk == slot.disk_name) {
            block.sata_disk = name;
        }
    }
    slot.disk_name = name;
}

// The controller's own entry comes first, the added ones after it. An empty list means that the
// function has no nvme folder.
std::vector<std::string> DriveBay::nvme_entries(const PciFunction& function) const
{
    std::vector<std::string> entries;
    if (function.controller >= 0) {
        entries.push_back("nvme" + std::to_string(function.controller));
    }
    entries.insert(entries.end(), function.extra_controllers.begin(), function.extra_controllers.end());
    return entries;
}

// Changes whenever the drive leaves the bus, and for NVMe also when it returns. A drive without an
// entry gets 0.
unsigned long DriveBay::incarnation_of(const VirtualDrive& drive) const
{
    const auto found = incarnations_.find(&drive);
    return found == incarnations_.end() ? 0 : found->second;
}

// --- system view --------------------------------------------------------------------------

std::string DriveBay::lspci()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<const PciFunction*> listed;
    for (const auto& function : functions_) {
        // A function behind a removed bridge is left out even if it is marked present itself.
        if (ancestors_present(function)) {
            listed.push_back(&function);
        }
    }
    std::sort(listed.begin(), listed.end(),
              [](const PciFunction* a, const PciFunction* b) { return a->address < b->address; });
    std::string text;
    for (const PciFunction* function : listed) {
        std::string description = function->description;
        // A device that no longer answers reads as all ones, which lspci shows as revision ff:
        // "(rev 01)" at the end becomes "(rev ff)". A description without a revision is kept whole
        // and gets the ending added.
        if (function->gone) {
            const auto rev = description.rfind(" (rev ");
            description = description.substr(0, rev) + " (rev ff)";
        }
        text += function->address + " " + description + "\n";
    }
    return text;
}

bool DriveBay::exists(const std::string& raw_path)
{
    // list_dir() goes first and settles the bay, so resolve() sees drives that have just returned.
    // The global rescan file is named apart because resolve() does not know it.
    return list_dir(raw_path).has_value() || !resolve(raw_path).empty() ||
           strip_trailing_slashes(raw_path) == "/sys/bus/pci/rescan";
}

// No value means that there is no such folder, which differs from an empty list. The bay is
// settled first, so a drive that has finished booting is already listed.
std::optional<std::vector<std::string>> DriveBay::list_dir(const std::string& raw_path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    settle();
    const std::string path = strip_trailing_slashes(raw_path);
    if (const auto block_entries = list_block_dir(path)) {
        return block_entries;
    }
    if (path == "/dev") {
        std::vector<std::string> names;
        for (const auto& node : dev_) {
            names.push_back(node.name);
        }
        return names;
    }
    if (starts_with(path, SYS_BLOCK)) {
        for (const auto& slot : sata_) {
            if (slot.plugged && path == SYS_BLOCK + slot.disk_name + "/device/scsi_generic") {
                return std::vector<std::string>{"sg" + std::to_string(slot.generic)};
            }
        }
        return std::nullopt;
    }
    // Resolving first lets the short path through /sys/bus/pci/devices and the long one below
    // /sys/devices reach the same folder.
    const std::string resolved = resolve(path);
    for (const auto& function : functions_) {
        if (ancestors_present(function) && resolved == chain_of(function) + "/nvme") {
            const auto entries = nvme_entries(function);
            if (entries.empty()) {
                return std::nullopt;
            }
            return entries;
        }
    }
    return std::nullopt;
}

// Answers the full path below /sys/devices, or an empty text for what does not exist at this
// moment. It does not settle the bay itself.
std::string DriveBay::resolve(const std::string& raw_path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string path = strip_trailing_slashes(raw_path);
    if (const auto block = resolve_block(path)) {
        return *block;
    }
    if (starts_with(path, PCI_DEVICES)) {
        const std::string rest = path.substr(PCI_DEVICES.size());
        const std::string address = rest.substr(0, rest.find('/'));
        const PciFunction* function = function_at(address);
        if (function == nullptr || !ancestors_present(*function)) {
            return {};
        }
        // Replaces the link by the function's real folder and keeps what follows: an address with
        // "/remove" behind it becomes the chain with "/remove".
        path = chain_of(*function) + rest.substr(address.size());
    }
    if (!starts_with(path, SYS_DEVICES)) {
        return {};
    }
    if (path.find('/', SYS_DEVICES.size()) == std::string::npos) {
        return path;  // the root complex itself
    }
    for (const auto& function : functions_) {
        const auto suffix = suffix_below(path, chain_of(function));
        // A drive's path lies below its bridges too, so several functions can match. A suffix that
        // means nothing to one of them is left to the others.
        if (!suffix || !ancestors_present(function)) {
            continue;
        }
        if (suffix->empty() || *suffix == "/remove") {
            return path;
        }
        if (*suffix == "/nvme" && !nvme_entries(function).empty()) {
            return path;
        }
        for (const auto& entry : nvme_entries(function)) {
            if (*suffix == "/nvme/" + entry) {
                return path;
            }
        }
        for (const auto& child : functions_) {
            const std::string bus_dir = "/pci_bus/" + bus_of(child.address);
            // The child need not be present: the bus folder stays while its bridge is there, and
            // so a removed drive can still be rescanned for.
            if (child.parent == function.address && (*suffix == bus_dir || *suffix == bus_dir + "/rescan")) {
                return path;
            }
        }
    }
    return {};
}

bool DriveBay::write_file(const std::string& raw_path, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string path = strip_trailing_slashes(raw_path);
    // Written down before any check, so sysfs_writes() also shows the writes that were refused.
    writes_.push_back(path + " <- " + text);
    // Only the bare digit counts; "1" with a line break is refused.
    if (text != "1") {
        return false;
    }
    if (path == "/sys/bus/pci/rescan") {
        rescan_below("", "");
        return true;
    }
    const std::string resolved = resolve(path);
    for (auto& function : functions_) {
        if (!ancestors_present(function)) {
            continue;
        }
        const std::string base = chain_of(function);
        if (resolved == base + "/remove") {
            remove_subtree(function.address);
            return true;
        }
        const auto suffix = suffix_below(resolved, base);
        if (suffix && starts_with(*suffix, "/pci_bus/") && ends_with(*suffix, "/rescan")) {
            // Cuts out the bus between "/pci_bus/" (9 characters) and "/rescan" (7):
            // "/pci_bus/0000:03/rescan" has 23, which leaves the 7 of "0000:03".
            const std::string bus = suffix->substr(9, suffix->size() - 9 - 7);
            // The colon closes the bus number, so a prefix such as "0000:1" cannot match an
            // address on bus 0000:10.
            rescan_below(function.address, bus + ":");
            return true;
        }
    }
    return false;
}

}  // namespace ondrel::emulator
