#pragma once
// The device I/O seam: the three primitives every drive command goes through. The Linux
// back-end calls the kernel; the emulated bay hands the very same records to virtual drives.

#include <memory>
#include <string>

namespace ondrel {

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // Opens the node read-only; the descriptor, or -1 on any failure.
    virtual int open_device(const std::string& name) = 0;
    virtual void close_device(int handle) = 0;
    // Issues the request with the record read and written in place. Returns the call's
    // non-negative result; a failing call raises std::system_error with errno.
    virtual int ioctl(int handle, unsigned long request, void* record) = 0;
};

// The process-wide back-end; the Linux one until another is installed.
std::shared_ptr<DeviceBackend> device_backend();
void install_device_backend(std::shared_ptr<DeviceBackend> backend);

}  // namespace ondrel
