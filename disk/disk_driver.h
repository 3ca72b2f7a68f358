#pragma once
// Module `disk_driver`: the one object every drive command passes through, the bus-level
// queries of an NVMe port, and the discovery front ends.

#include "disk/errors.h"
#include "disk/platform/buffer.h"
#include "disk/standard/ata_taskfile.h"

#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel {

// An open device node, closed when the owner goes (failures to close are ignored).
class DeviceHandle {
public:
    DeviceHandle() = default;
    explicit DeviceHandle(int descriptor) : descriptor_(descriptor) {}
    ~DeviceHandle();
    DeviceHandle(DeviceHandle&& other) noexcept : descriptor_(other.release()) {}
    DeviceHandle& operator=(DeviceHandle&& other) noexcept;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    int get() const { return descriptor_; }
    int release();

private:
    int descriptor_ = -1;
};

class DiskDriver {
public:
    static constexpr int IO_ATTEMPTS = 45;
    static constexpr auto IO_RETRY_DELAY = std::chrono::seconds(2);

    explicit DiskDriver(const std::string& name);

    // NVMe shape.
    void pass_through(int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag);
    // NVMe shape, one command per piece in order (sent at once where the back-end can), stopping
    // with the error of the first piece that fails as pass_through would.
    void pass_through_pieces(int cmd, std::uint32_t feature,
                             const std::vector<std::pair<std::uint64_t, Buffer>>& pieces, int flag);
    // ATA shape; without a taskfile the returned registers are not kept.
    void pass_through(int cmd, std::uint32_t feature, int devhead, std::uint64_t lba, Buffer buf, int flag,
                      ATA_TASKFILE* taskfile = nullptr);

    // The sysfs port of the controller owning `name` (default: this driver's node); NVMe only.
    std::optional<std::string> get_port_name(const std::optional<std::string>& name = std::nullopt) const;

    const std::string& bus_type() const { return bus_type_; }
    const std::string& name() const { return name_; }
    // The device node this driver opened, on either bus (for messages).
    const std::string& path() const { return path_; }

private:
    void with_repetition(const std::function<int()>& attempt);
    static void raise_for(int result);

    DeviceHandle handle_;
    std::string bus_type_;
    std::string name_;
    std::string path_;
};

// Bus-level queries for an NVMe controller addressed by its PCI port.
class DeviceDriver {
public:
    explicit DeviceDriver(const std::string& name);

    bool is_disk_connected() const;
    std::string get_disk_name() const;

    const std::string& name() const { return name_; }
    const std::string& bus_type() const { return bus_type_; }

private:
    std::string name_;
    std::string bus_type_;
};

// Discovery front ends.
int scan_device(const std::optional<std::string>& port = std::string("*"));
std::vector<std::string> list_disks();
std::vector<std::string> list_ports();

}  // namespace ondrel
