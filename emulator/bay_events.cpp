// The bay's kernel device events and the return of restarted drives: the uevents the kernel
// sends when an NVMe controller or SCSI-generic node appears or goes, and the watches that
// receive them through the system view.
#include "emulator/drive_bay.h"

#include "disk/platform/linux/uevent_text.h"
#include "utils/clock.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <deque>

namespace ondrel::emulator {

namespace {

// What a watcher's netlink socket buffers; later events are lost, as on a socket that overflows.
constexpr std::size_t QUEUED_EVENTS = 1024;
// The character device numbers: NVMe controllers get a dynamic major, SCSI generic has 21.
constexpr const char* NVME_MAJOR = "241";
constexpr const char* SG_MAJOR = "21";

// "nvme" or "sg" followed by a decimal number and nothing else.
bool is_numbered(const std::string& name, const std::string& prefix)
{
    return name.size() > prefix.size() && starts_with(name, prefix) &&
           std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

class BayEventWatch : public DeviceEventWatch {
public:
    BayEventWatch(std::shared_ptr<DriveBay> bay, std::shared_ptr<DriveBay::EventQueue> queue)
        : bay_(std::move(bay)), queue_(std::move(queue))
    {}
    std::optional<DeviceEvent> next_event(Milliseconds timeout) override { return bay_->next_event(*queue_, timeout); }

private:
    std::shared_ptr<DriveBay> bay_;
    std::shared_ptr<DriveBay::EventQueue> queue_;
};

}  // namespace

struct DriveBay::EventQueue {
    std::mutex mutex;
    std::deque<std::string> texts;

    void push(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (texts.size() < QUEUED_EVENTS) {
            texts.push_back(text);
        }
    }

    std::optional<std::string> pop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (texts.empty()) {
            return std::nullopt;
        }
        std::string text = std::move(texts.front());
        texts.pop_front();
        return text;
    }
};

// --- restarts ------------------------------------------------------------------------------

void DriveBay::set_boot_time(const VirtualDrive& drive, Milliseconds boot_time)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& function : functions_) {
        if (function.drive.get() == &drive) {
            function.boot_time = boot_time;
        }
    }
    for (auto& slot : sata_) {
        if (slot.drive.get() == &drive) {
            slot.boot_time = boot_time;
        }
    }
}

void DriveBay::set_hot_plug(const std::string& address, bool capable)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto* function = function_at(address)) {
        function->hot_plug = capable;
    }
}

bool DriveBay::booting(const PciFunction& function) const
{
    return function.drive && function.back_at && ondrel::clock().now() < *function.back_at;
}

void DriveBay::settle_hot_plug(std::chrono::system_clock::time_point now)
{
    for (auto& function : functions_) {
        if (!function.hot_plug || !function.drive || function.controller >= 0 || !function.back_at ||
            now < *function.back_at) {
            continue;
        }
        if (function.drive->away_rounds < 0) {
            function.back_at.reset();  // it never comes back
            continue;
        }
        if (function.drive->away_rounds > 0) {
            --function.drive->away_rounds;  // it lets this chance pass and boots again
            function.back_at = now + function.boot_time;
            continue;
        }
        // The slot reports the link up; the kernel probes the drive below its port, which must
        // itself be on the bus.
        const PciFunction* port = function_at(function.parent);
        if (port == nullptr || ancestors_present(*port)) {
            bring_up(function);
        }
    }
}

std::optional<Milliseconds> DriveBay::time_to_next_boot() const
{
    const auto now = ondrel::clock().now();
    std::optional<std::chrono::system_clock::time_point> next;
    const auto consider = [&](const std::optional<std::chrono::system_clock::time_point>& at) {
        if (at && *at > now && (!next || *at < *next)) {
            next = at;
        }
    };
    for (const auto& function : functions_) {
        if (function.hot_plug && function.drive && function.controller < 0) {
            consider(function.back_at);
        }
    }
    for (const auto& slot : sata_) {
        if (!slot.plugged) {
            consider(slot.back_at);
        }
    }
    if (!next) {
        return std::nullopt;
    }
    return std::chrono::ceil<Milliseconds>(*next - now);
}

// --- events ----------------------------------------------------------------------------------

void DriveBay::set_events_lost(bool lost)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    events_lost_ = lost;
}

void DriveBay::set_sata_host_adapter(const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sata_host_adapter_ = address;
}

void DriveBay::send_uevent(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    deliver(text);
}

std::unique_ptr<DeviceEventWatch> DriveBay::watch_device_events()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto queue = std::make_shared<EventQueue>();
    watches_.push_back(queue);
    return std::make_unique<BayEventWatch>(shared_from_this(), std::move(queue));
}

std::optional<DeviceEvent> DriveBay::next_event(EventQueue& queue, Milliseconds timeout)
{
    for (Milliseconds left = timeout;;) {
        std::optional<Milliseconds> until_boot;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            settle();
            if (const auto text = queue.pop()) {
                return parse_uevent(*text);
            }
            until_boot = time_to_next_boot();
        }
        if (left <= Milliseconds(0)) {
            return std::nullopt;
        }
        // Sleep until the next drive has booted, when that comes first, then look again.
        const Milliseconds step = until_boot ? std::clamp(*until_boot, Milliseconds(1), left) : left;
        ondrel::sleep_for(step);
        left -= step;
    }
}

void DriveBay::deliver(const std::string& text)
{
    if (events_lost_) {
        return;
    }
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                  [](const std::weak_ptr<EventQueue>& watch) { return watch.expired(); }),
                   watches_.end());
    for (const auto& watch : watches_) {
        if (const auto queue = watch.lock()) {
            queue->push(text);
        }
    }
}

void DriveBay::announce(const char* action, const std::string& node, const VirtualDrive* drive)
{
    const bool nvme = is_numbered(node, "nvme");
    if (!nvme && !is_numbered(node, "sg")) {
        return;
    }
    const std::string seqnum = std::to_string(next_seqnum_++);
    if (events_lost_ || watches_.empty()) {
        return;
    }
    const std::string devpath = devpath_of(node, drive);
    std::string text = std::string(action) + "@" + devpath + '\0';
    const auto variable = [&text](const char* key, const std::string& value) {
        text += std::string(key) + "=" + value + '\0';
    };
    variable("ACTION", action);
    variable("DEVPATH", devpath);
    variable("SUBSYSTEM", nvme ? "nvme" : "scsi_generic");
    variable("MAJOR", nvme ? NVME_MAJOR : SG_MAJOR);
    variable("MINOR", node.substr(nvme ? 4 : 2));
    variable("DEVNAME", node);
    variable("SEQNUM", seqnum);
    deliver(text);
}

// Where the kernel puts the node's device: below the PCI function of an NVMe drive, below the
// SCSI device of a SATA drive on the host adapter (one port and host per slot); a newcomer that
// no drive of the bay stands for is an NVMe over Fabrics controller or a USB stick.
std::string DriveBay::devpath_of(const std::string& node, const VirtualDrive* drive) const
{
    const auto below_sys = [](const std::string& sysfs) { return sysfs.substr(std::string("/sys").size()); };
    if (is_numbered(node, "nvme")) {
        for (const auto& function : functions_) {
            if (drive != nullptr && function.drive.get() == drive) {
                return below_sys(chain_of(function)) + "/nvme/" + node;
            }
        }
        return "/devices/virtual/nvme-fabrics/ctl/" + node;
    }
    std::string scsi;
    std::size_t host = 0;
    while (host < sata_.size() && sata_[host].drive.get() != drive) {
        ++host;
    }
    if (drive != nullptr) {  // a slot of the bay, or the one being added
        const PciFunction* adapter = function_at(sata_host_adapter_);
        const std::string adapter_path =
            adapter != nullptr ? below_sys(chain_of(*adapter))
                               : "/devices/pci" + sata_host_adapter_.substr(0, sata_host_adapter_.rfind(':')) + "/" +
                                     sata_host_adapter_;
        scsi = adapter_path + "/ata" + std::to_string(host + 1) + "/host" + std::to_string(host);
    } else {
        scsi = "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host" + node.substr(2);
    }
    const std::string number = scsi.substr(scsi.rfind("host") + 4);
    return scsi + "/target" + number + ":0:0/" + number + ":0:0:0/scsi_generic/" + node;
}

}  // namespace ondrel::emulator
