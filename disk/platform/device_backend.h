#pragma once
// The device I/O seam: the three primitives every drive command goes through. The Linux
// back-end calls the kernel; the emulated bay hands the very same records to virtual drives.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

    struct BatchOutcome {
        std::size_t issued = 0;  // requests issued, the last one included
        int last_result = 0;     // the result of the last one issued
    };
    // Issues the request on each record in order, stopping after the first whose result is not
    // 0; a failing call raises as ioctl does, the records before it issued. A back-end that pays
    // for each call (the helper's client) sends them at once; the others issue one by one.
    virtual BatchOutcome ioctl_batch(int handle, unsigned long request, const std::vector<void*>& records)
    {
        BatchOutcome outcome;
        for (void* record : records) {
            outcome.last_result = ioctl(handle, request, record);
            ++outcome.issued;
            if (outcome.last_result != 0) {
                break;
            }
        }
        return outcome;
    }
};

// The process-wide back-end; the Linux one until another is installed.
std::shared_ptr<DeviceBackend> device_backend();
void install_device_backend(std::shared_ptr<DeviceBackend> backend);

}  // namespace ondrel
