#include "disk/platform/device.h"
#include "disk/platform/device_backend.h"
#include "utils/text_helpers.h"

namespace ondrel::device {

int open_device(const std::string& name)
{
    return device_backend()->open_device(name);
}

void close_device(int handle)
{
    device_backend()->close_device(handle);
}

int ioctl(int handle, unsigned long command, void* record)
{
    return device_backend()->ioctl(handle, command, record);
}

std::optional<std::string> query_bus_type(const std::string& name, int /*handle*/)
{
    if (starts_with(name, "/dev/nvme") || name.find("pci") != std::string::npos) {
        return std::string("NVME");
    }
    if (starts_with(name, "/dev/sg") || starts_with(name, "/dev/sd")) {
        return std::string("SCSI");
    }
    return std::nullopt;
}

}  // namespace ondrel::device
