#pragma once
// Device events: the kernel telling that a device node appeared or went. A relocation wait
// watches them so a restarted drive is found as soon as its node comes back.

#include "utils/clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel {

struct DeviceEvent {
    std::string action;     // "add", "remove", "change", "move", "online", "offline", "bind", "unbind"
    std::string devname;    // the node below /dev ("nvme1", "sg3"), empty when the device has none
    std::string subsystem;  // "nvme", "scsi_generic", "block", ...
    std::string devpath;    // the device below /sys ("/devices/pci0000:00/.../nvme/nvme1")
    std::optional<std::uint64_t> seqnum;

    // The node's path ("/dev/nvme1"), or empty when the event names no node.
    std::string node() const { return devname.empty() ? std::string() : "/dev/" + devname; }
};

// An open watch on the device events of the subsystems "nvme" and "scsi_generic". Events that
// arrive while nobody asks are kept (up to what the kernel buffers) for the next call.
class DeviceEventWatch {
public:
    virtual ~DeviceEventWatch() = default;
    // The next event, waiting for it up to `timeout` of the process clock's time; nothing when
    // none came in that time. A watch that broke raises an error.
    virtual std::optional<DeviceEvent> next_event(Milliseconds timeout) = 0;
};

}  // namespace ondrel
