#pragma once
// An NVMe drive as its controller answers admin commands. The base model is a standard drive
// of any maker: identify, the SMART / health log and firmware download and commit; every
// vendor-unique opcode is refused with Invalid Command Opcode (Do Not Retry).

#include "emulator/virtual_drive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ondrel::emulator {

constexpr std::uint16_t NVME_STATUS_SUCCESS = 0;
constexpr std::uint16_t NVME_STATUS_INVALID_OPCODE = 0x4001;
constexpr std::uint16_t NVME_STATUS_INVALID_FIELD = 0x4002;
constexpr std::uint16_t NVME_STATUS_INVALID_FIRMWARE_IMAGE = 0x4107;

// The namespace as Identify Namespace reports it.
struct VirtualNamespace {
    std::uint64_t blocks = 1953525168;               // nsze
    std::uint8_t lba_format_count = 0;               // nlbaf, zero-based
    std::uint8_t formatted_lba_size = 0;             // flbas
    std::array<std::uint8_t, 16> lba_data_sizes{9};  // LBADS per format
    std::array<std::uint8_t, 16> nguid{};
    std::array<std::uint8_t, 8> eui64{};
};

// The SMART / health log values the drive reports.
struct VirtualHealth {
    std::uint8_t critical_warning = 0;
    int temperature_kelvin = 310;
    std::uint8_t available_spare = 100;
    std::uint8_t spare_threshold = 10;
    std::uint8_t percentage_used = 1;
    std::uint64_t data_units_read = 123456;
    std::uint64_t data_units_written = 654321;
    std::uint64_t power_cycles = 42;
    std::uint64_t power_on_hours = 1200;
    std::uint64_t unsafe_shutdowns = 3;
    std::uint64_t media_errors = 0;
};

class VirtualNvmeDrive : public VirtualDrive {
public:
    VirtualNvmeDrive(std::string serial, std::string model, std::string firmware);

    // Handles one admin command on the data area the kernel mapped; the completion status.
    virtual std::uint16_t admin(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length);
    // A controller reset: a committed image takes effect.
    virtual void reset();
    void power_up() override { reset(); }

    std::string pci_id = "1fff:5016";  // as lspci names an unknown device
    std::uint16_t optional_admin_commands = 0x0017;
    VirtualNamespace name_space;
    // What Firmware Commit completes with once the image is committed: success, or one of the
    // "activation needs a reset" statuses (0x10B, 0x110, 0x111) real controllers answer.
    std::uint16_t commit_status = NVME_STATUS_SUCCESS;
    // A committed image that only a power cycle activates: the controller then drops off the bus
    // and stays away from every rescan until the computer restarts.
    bool activation_needs_power_cycle = false;
    VirtualHealth health;

    // Firmware staged by download (image and product-version header), applied by commit and reset.
    const std::vector<std::uint8_t>& staged_image() const { return staged_image_; }
    bool commit_pending() const { return commit_pending_; }
    const std::string& product_version() const { return product_version_; }
    const std::string& configuration() const { return configuration_; }
    void set_product_version(std::string version) { product_version_ = std::move(version); }
    void set_configuration(std::string configuration) { configuration_ = std::move(configuration); }

protected:
    CommandKind kind_of(const CommandView& command) const override;
    virtual std::uint16_t identify_controller(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t identify_namespace(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t smart_log(std::uint8_t* data, std::size_t length);
    virtual std::uint16_t firmware_download(const NVME_PASS_THROUGH_CMD& command, const std::uint8_t* data,
                                            std::size_t length);
    virtual std::uint16_t firmware_commit(const NVME_PASS_THROUGH_CMD& command);
    virtual std::uint16_t vendor(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length);

    std::vector<std::uint8_t> staged_image_;
    std::size_t staged_header_offset_ = SIZE_MAX;
    bool commit_pending_ = false;
    std::string product_version_;
    std::string configuration_;
};

}  // namespace ondrel::emulator
