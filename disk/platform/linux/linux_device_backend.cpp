/*
 * Carries the device calls to the kernel, with node checks left to open_drive_node.
 */
#include "disk/platform/linux/linux_device_backend.h"

#include "disk/platform/linux/drive_node.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace ondrel {

int LinuxDeviceBackend::open_device(const std::string& name)
{
    const int handle = open_drive_node(name);
    return handle < 0 ? -1 : handle;
}

void LinuxDeviceBackend::close_device(int handle)
{
    ::close(handle);
}

int LinuxDeviceBackend::ioctl(int handle, unsigned long request, void* record)
{
    const int result = ::ioctl(handle, request, record);
    // Failures become exceptions carrying errno; positive results, such as an NVMe status, are
    // returned for the caller to judge.
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), "ioctl");
    }
    return result;
}

}  // namespace ondrel
