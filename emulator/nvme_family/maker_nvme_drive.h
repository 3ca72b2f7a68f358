#pragma once
// An NVMe drive of the maker: the standard model plus the vendor-unique command set, opened in
// user mode by the unlock handshake. Firmware models register a handler per vendor code.

#include "emulator/vendor_lock.h"
#include "emulator/virtual_nvme_drive.h"

#include <functional>
#include <map>
#include <utility>

namespace ondrel::emulator {

// One vendor-unique command as the drive sees it.
struct NvmeVendorCall {
    std::uint8_t opcode = 0;  // 0xF0 control, 0xF1 write, 0xF2 read
    int code = 0;
    int sub = 0;
    std::uint64_t lba = 0;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

using NvmeVendorHandler = std::function<std::uint16_t(const NvmeVendorCall&)>;

class MakerNvmeDrive : public VirtualNvmeDrive {
public:
    MakerNvmeDrive(std::string serial, std::string model, std::string firmware, const Keys& secrets);

    // A handler for one code and sub-command, or for every sub-command of a code (sub = -1).
    void on_vendor(int code, int sub, NvmeVendorHandler handler);

    // User firmware needs the unlock; a loader answers vendor commands without it.
    bool needs_unlock = true;
    VendorLock& vendor_lock() { return lock_; }
    // The status a locked drive answers vendor commands with.
    std::uint16_t locked_status = NVME_STATUS_INVALID_FIELD;

    void reset() override;

protected:
    std::uint16_t vendor(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length) override;

private:
    std::uint16_t handshake(const NvmeVendorCall& call);

    VendorLock lock_;
    std::map<std::pair<int, int>, NvmeVendorHandler> handlers_;
};

}  // namespace ondrel::emulator
