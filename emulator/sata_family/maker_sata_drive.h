#pragma once
// A SATA drive of the maker: the standard model plus the vendor-unique command set (ATA 0xFF),
// opened in user mode by the unlock handshake. Firmware models register a handler per code.

#include "emulator/vendor_lock.h"
#include "emulator/virtual_sata_drive.h"

#include <functional>
#include <map>
#include <utility>

namespace ondrel::emulator {

struct SataVendorCall {
    int code = 0;
    int sub = 0;
    std::uint64_t lba = 0;
    int protocol = 0;  // 3 non-data, 6 DMA (direction from the call)
    bool data_in = false;
    bool data_out = false;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

using SataVendorHandler = std::function<AtaReply(const SataVendorCall&)>;

class MakerSataDrive : public VirtualSataDrive {
public:
    MakerSataDrive(std::string serial, std::string model, std::string firmware, const Keys& secrets);

    void on_vendor(int code, int sub, SataVendorHandler handler);

    bool needs_unlock = true;
    VendorLock& vendor_lock() { return lock_; }
    void reset() { lock_.lock(); }
    void power_up() override { reset(); }

protected:
    AtaReply vendor(const AtaCommand& command, std::uint8_t* data, std::size_t length) override;

private:
    AtaReply handshake(const SataVendorCall& call);

    VendorLock lock_;
    std::map<std::pair<int, int>, SataVendorHandler> handlers_;
};

}  // namespace ondrel::emulator
