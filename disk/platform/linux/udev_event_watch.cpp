#include "disk/platform/linux/udev_event_watch.h"

#include "disk/platform/linux/uevent_text.h"

#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

namespace ondrel {

namespace {

struct DeviceRelease {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevDevice = std::unique_ptr<udev_device, DeviceRelease>;

[[noreturn]] void fail(int error, const char* call)
{
    throw std::system_error(error, std::generic_category(), call);
}

// libudev answers a failure with a negative errno.
void check(int result, const char* call)
{
    if (result < 0) {
        fail(-result, call);
    }
}

// The variables the tool reads, in the kernel's NUL-separated form. A value is copied only up to
// one byte past the limit, so an oversized event is refused by the parser without being copied.
std::string uevent_text(udev_device* device)
{
    std::string text;
    for (const char* key : {"ACTION", "DEVPATH", "SUBSYSTEM", "DEVNAME", "SEQNUM"}) {
        const char* value = udev_device_get_property_value(device, key);
        if (value == nullptr) {
            continue;
        }
        text.append(key).append("=").append(value, ::strnlen(value, UEVENT_MAX_BYTES + 1)).push_back('\0');
    }
    return text;
}

int poll_milliseconds(std::chrono::steady_clock::duration left)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(milliseconds, 0, INT_MAX));
}

}  // namespace

void UdevEventWatch::UdevRelease::operator()(udev* context) const
{
    udev_unref(context);
}

void UdevEventWatch::MonitorRelease::operator()(udev_monitor* monitor) const
{
    udev_monitor_unref(monitor);
}

UdevEventWatch::UdevEventWatch()
{
    errno = 0;
    udev_.reset(udev_new());
    if (!udev_) {
        fail(errno != 0 ? errno : ENOMEM, "udev_new");
    }
    errno = 0;
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_) {
        fail(errno != 0 ? errno : ENOMEM, "udev_monitor_new_from_netlink");
    }
    for (const char* subsystem : {"nvme", "scsi_generic"}) {
        check(udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), subsystem, nullptr),
              "udev_monitor_filter_add_match_subsystem_devtype");
    }
    check(udev_monitor_enable_receiving(monitor_.get()), "udev_monitor_enable_receiving");
    socket_ = udev_monitor_get_fd(monitor_.get());
    check(socket_, "udev_monitor_get_fd");
}

std::optional<DeviceEvent> UdevEventWatch::next_event(Milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + clock().real_duration(timeout);
    while (readable_before(deadline)) {
        errno = 0;
        const UdevDevice device(udev_monitor_receive_device(monitor_.get()));
        if (device) {
            return parse_uevent(uevent_text(device.get()));
        }
        // Nothing to hand over: the message was filtered out or not udev's. Any other failure
        // (ENOBUFS: the socket overflowed and events were lost) ends the watch.
        if (errno != 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(errno, "udev_monitor_receive_device");
        }
    }
    return std::nullopt;
}

bool UdevEventWatch::readable_before(std::chrono::steady_clock::time_point deadline) const
{
    for (;;) {
        pollfd watched{socket_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, poll_milliseconds(deadline - std::chrono::steady_clock::now()));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            fail(errno, "poll on the udev monitor");
        }
    }
}

}  // namespace ondrel
