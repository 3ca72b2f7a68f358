/*
 * Opens a device node, checks that its bus is supported and sends commands through the NVMe or
 * SCSI back-end, turning failed results into exceptions. The constructor fixes bus_type_, and each
 * command shape refuses the other bus. Single commands run inside with_repetition, which repeats
 * only on report_io_error; DeviceHandle closes the node at the end. DeviceDriver and the free
 * functions work without an open DiskDriver.
 */
#include "disk/disk_driver.h"

#include "disk/platform/device.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "disk/standard/ata_sense.h"
#include "utils/clock.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace ondrel {

namespace {
// Equals vendor_feature(ATA_VU_BURN_FIRMWARE, 1); for this value the ATA pass_through inspects the
// returned registers itself.
constexpr std::uint32_t LOADER_IMAGE_FEATURE = 0x0201;

std::string hex_status(int status)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(4) << std::setfill('0') << status;
    return text.str();
}
}  // namespace

DeviceHandle::~DeviceHandle()
{
    if (descriptor_ > 0) {
        try {
            device::close_device(descriptor_);
        } catch (...) {
            // Closing a node the system already took away is not a failure of ours.
        }
    }
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept
{
    // Without this test a self-move would close the node and leave -1 behind.
    if (this != &other) {
        DeviceHandle old(release());
        descriptor_ = other.release();
    }
    return *this;
}

int DeviceHandle::release()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

DiskDriver::DiskDriver(const std::string& name) : path_(name)
{
    const int descriptor = device::open_device(name);
    if (descriptor <= 0) {
        // Descriptor 0 counts as a failed open but has to be closed here, since DeviceHandle skips
        // 0.
        if (descriptor == 0) {
            device::close_device(descriptor);
        }
        throw report_driver_error(1);
    }
    // Ownership is taken before anything below can throw: when the constructor fails, handle_ is
    // still destroyed and closes the node.
    handle_ = DeviceHandle(descriptor);
    const auto bus = device::query_bus_type(name, descriptor);
    if (!bus || (*bus != "SCSI" && *bus != "NVME")) {
        throw report_tool_error("unsupported driver bus type (" + bus.value_or("None") + ")");
    }
    bus_type_ = *bus;
    if (bus_type_ == "NVME") {
        name_ = name;
        nvme::read_identify(descriptor);
    } else {
        scsi::read_identify(descriptor);
    }
}

void DiskDriver::pass_through(int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag)
{
    if (bus_type_ != "NVME") {
        throw std::logic_error("NVMe call shape on a " + bus_type_ + " drive");
    }
    const int handle = handle_.get();
    with_repetition([&] {
        const int status = nvme::issue(handle, cmd, feature, lba, buf, flag);
        const int result = nvme::fold_status(status);
        // A positive result is thrown here rather than in raise_for so that the raw status travels
        // along as detail.
        if (result > 0) {
            throw report_driver_error(result, "status " + hex_status(status));
        }
        return result;
    });
}

void DiskDriver::pass_through_pieces(int cmd, std::uint32_t feature,
                                     const std::vector<std::pair<std::uint64_t, Buffer>>& pieces, int flag)
{
    if (bus_type_ != "NVME") {
        throw std::logic_error("NVMe call shape on a " + bus_type_ + " drive");
    }
    std::vector<nvme::Piece> series;
    series.reserve(pieces.size());
    for (const auto& [lba, buf] : pieces) {
        series.push_back({lba, buf});
    }
    // Issued once, outside with_repetition: a repeat would start again at the first piece.
    const int status = nvme::issue_pieces(handle_.get(), cmd, feature, series, flag);
    const int result = nvme::fold_status(status);
    if (result > 0) {
        throw report_driver_error(result, "status " + hex_status(status));
    }
}

void DiskDriver::pass_through(int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, Buffer buf, int flag,
                              ATA_TASKFILE* taskfile)
{
    if (bus_type_ != "SCSI") {
        throw std::logic_error("ATA call shape on a " + bus_type_ + " drive");
    }
    const int handle = handle_.get();
    with_repetition([&] {
        ATA_TASKFILE loader_registers{};
        // For the loader image the registers land in a local taskfile, zeroed for each attempt,
        // and the caller's taskfile is not filled.
        ATA_TASKFILE* registers = feature == LOADER_IMAGE_FEATURE ? &loader_registers : taskfile;
        scsi::AtaSense sense;
        const int result = scsi::pass_through(handle, cmd, feature, devhead, lba, buf, flag, registers, &sense);
        // Tested before the sign of the result, so that 12 or 13 in lbal surfaces as
        // report_encrypter_error and not as a device or driver error.
        if (feature == LOADER_IMAGE_FEATURE && result != 0 &&
            (loader_registers.lbal == 12 || loader_registers.lbal == 13)) {
            throw report_encrypter_error(loader_registers.lbal);
        }
        if (result < 0) {
            throw report_device_error(result, scsi::describe_sense(sense));
        }
        return result;
    });
}

void DiskDriver::with_repetition(const std::function<int()>& attempt)
{
    // With 45 attempts there are at most 44 waits of 2 seconds, 88 seconds besides the attempts
    // themselves; then the last report_io_error is rethrown. Other errors leave at once.
    for (int attempts = 1;; ++attempts) {
        try {
            raise_for(attempt());
            return;
        } catch (const report_io_error&) {
            if (attempts >= IO_ATTEMPTS) {
                throw;
            }
        }
        sleep_for(IO_RETRY_DELAY);
    }
}

void DiskDriver::raise_for(int result)
{
    if (result < 0) {
        throw report_device_error(result);
    }
    if (result > 0) {
        throw report_driver_error(result);
    }
}

std::optional<std::string> DiskDriver::get_port_name(const std::optional<std::string>& name) const
{
    if (bus_type_ != "NVME") {
        return std::nullopt;
    }
    return nvme::get_port_name(name.value_or(name_));
}

// An unknown bus becomes an empty text, which makes the two queries below answer false and an
// empty name.
DeviceDriver::DeviceDriver(const std::string& name) : name_(name), bus_type_(device::query_bus_type(name).value_or(""))
{}

bool DeviceDriver::is_disk_connected() const
{
    return bus_type_ == "NVME" && nvme::is_disk_connected(name_);
}

std::string DeviceDriver::get_disk_name() const
{
    return bus_type_ == "NVME" ? nvme::get_disk_name(name_) : std::string();
}

int scan_device(const std::optional<std::string>& port)
{
    if (!port) {
        return 0;
    }
    return device::scan_device(*port).value_or(-1);
}

std::vector<std::string> list_disks()
{
    return device::list_disks().value_or(std::vector<std::string>{});
}

std::vector<std::string> list_ports()
{
    return device::list_ports();
}

}  // namespace ondrel
