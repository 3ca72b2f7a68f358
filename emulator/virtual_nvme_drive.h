#pragma once
// An NVMe drive as its controller answers admin commands. The base model is a standard drive
// of any maker: identify, the SMART / health log and firmware download and commit; every
// vendor-unique opcode is refused with Invalid Command Opcode (Do Not Retry).

#include "emulator/virtual_drive.h"

#include <cstdint>
#include <vector>

namespace ondrel::emulator {

constexpr std::uint16_t NVME_STATUS_SUCCESS = 0;
constexpr std::uint16_t NVME_STATUS_INVALID_OPCODE = 0x4001;
constexpr std::uint16_t NVME_STATUS_INVALID_FIELD = 0x4002;

class VirtualNvmeDrive : public VirtualDrive {
public:
    VirtualNvmeDrive(std::string serial, std::string model, std::string firmware);

    // Handles one admin command on the data area the kernel mapped; the completion status.
    virtual std::uint16_t admin(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length);

    std::string pci_id = "1fff:5016";             // as lspci names an unknown device
    std::uint64_t namespace_blocks = 1953525168;  // 1 TB in 512-byte blocks
    int temperature_kelvin = 310;

    // Firmware staged by download, applied by commit and reset.
    const std::vector<std::uint8_t>& staged_image() const { return staged_image_; }
    bool commit_pending() const { return commit_pending_; }

protected:
    virtual std::uint16_t identify_controller(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t identify_namespace(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t smart_log(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t firmware_download(const NVME_PASS_THROUGH_CMD& command, const std::uint8_t* data,
                                            std::size_t length);
    virtual std::uint16_t firmware_commit(const NVME_PASS_THROUGH_CMD& command);
    virtual std::uint16_t vendor(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length);

    std::vector<std::uint8_t> staged_image_;
    bool commit_pending_ = false;
};

}  // namespace ondrel::emulator
