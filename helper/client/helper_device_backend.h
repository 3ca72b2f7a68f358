#pragma once
// The device seam of a program that is not root: every primitive goes to ondrel-helper. The
// ioctl records are carried as bytes: NVME_IOCTL_ADMIN_CMD with its data (sent for commands
// that write, read back for the others) and SG_IO with its command block, data and sense
// buffer; the answers are copied back into the caller's record and buffers.

#include "disk/platform/device_backend.h"
#include "helper/client/helper_bus.h"
#include "helper/client/shared_batch_file.h"
#include "helper/protocol/transfer_limits.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ondrel::helper {

class HelperDeviceBackend : public DeviceBackend {
public:
    explicit HelperDeviceBackend(std::shared_ptr<HelperBus> bus) : bus_(std::move(bus)) {}

    // -1 when the helper refuses the node or cannot open it.
    int open_device(const std::string& name) override;
    void close_device(int handle) override;
    int ioctl(int handle, unsigned long request, void* record) override;
    // Admin commands that send data (a firmware image) go a few MiB to a call.
    BatchOutcome ioctl_batch(int handle, unsigned long request, const std::vector<void*>& records) override;

private:
    int nvme_admin(int handle, void* record);
    int sg_io(int handle, void* record);

    std::shared_ptr<HelperBus> bus_;

    // Batch files kept for the next batch (a set per download under way): the helper keeps
    // their pages mapped.
    class SpareFiles {
    public:
        using Set = std::array<std::shared_ptr<SharedBatchFile>, BATCH_FILES_IN_TURN>;
        Set take();
        void give_back(const Set& set);

    private:
        static constexpr std::size_t MAX_SPARE = 2;
        std::mutex mutex_;
        std::vector<Set> spare_;
    };
    SpareFiles spare_files_;
};

}  // namespace ondrel::helper
