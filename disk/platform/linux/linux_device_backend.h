#pragma once
// Device primitives on the running kernel.

#include "disk/platform/device_backend.h"

namespace ondrel {

class LinuxDeviceBackend : public DeviceBackend {
public:
    int open_device(const std::string& name) override;
    void close_device(int handle) override;
    int ioctl(int handle, unsigned long request, void* record) override;
};

}  // namespace ondrel
