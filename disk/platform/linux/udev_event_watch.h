#pragma once
// Device events on Linux: a udev monitor on the netlink socket of udev's processed events (a
// node has its name and permissions when its "add" arrives), filtered to NVMe controllers and
// SCSI-generic nodes. Each event is handed over as kernel uevent text and parsed and bounded
// like any other.

#include "disk/platform/device_events.h"

#include <memory>

struct udev;
struct udev_monitor;

namespace ondrel {

class UdevEventWatch : public DeviceEventWatch {
public:
    // Raises std::system_error when libudev or the netlink socket cannot be set up.
    UdevEventWatch();
    std::optional<DeviceEvent> next_event(Milliseconds timeout) override;

private:
    struct UdevRelease {
        void operator()(udev* context) const;
    };
    struct MonitorRelease {
        void operator()(udev_monitor* monitor) const;
    };

    // Waits until the monitor's socket is readable, at most until the deadline (real time).
    bool readable_before(std::chrono::steady_clock::time_point deadline) const;

    std::unique_ptr<udev, UdevRelease> udev_;
    // Owns the netlink socket too: it is closed when the monitor is released.
    std::unique_ptr<udev_monitor, MonitorRelease> monitor_;
    int socket_ = -1;
};

}  // namespace ondrel
