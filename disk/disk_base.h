#pragma once
// Module `disk_base`: the one object through which sessions and jobs talk to a drive. It opens
// the driver, picks the command set of its bus and forwards a fixed list of operations.

#include "disk/disk_driver.h"
#include "disk/standard/ata_base.h"
#include "disk/standard/nvme_base.h"

#include <memory>
#include <optional>
#include <variant>

namespace ondrel {

using SmartData = std::variant<NVME_STANDARD_SMART_STRUCT, ATA_SMART_ATTRI_DATA_STRUCT>;

class DiskBase {
public:
    explicit DiskBase(const std::string& name);

    DiskDriver& driver() { return *driver_; }
    const DiskDriver& driver() const { return *driver_; }
    CommandSet& disk() { return *disk_; }
    // The command set of the bus, or null for the other bus.
    NvmeBase* nvme() { return dynamic_cast<NvmeBase*>(disk_.get()); }
    AtaBase* ata() { return dynamic_cast<AtaBase*>(disk_.get()); }
    bool is_nvme() const { return driver_->bus_type() == "NVME"; }

    Record read_identify() { return disk_->read_identify(); }
    SmartData read_smart();
    void read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data)
    {
        disk_->read_vendor(cmd, subcmd, lba, data);
    }
    void write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data)
    {
        disk_->write_vendor(cmd, subcmd, lba, data);
    }
    // On SATA the taskfile receives the returned registers; NVMe ignores it.
    void ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* param = nullptr)
    {
        disk_->ctrl_vendor(cmd, subcmd, lba, param);
    }
    // The version and the K8 flag reach the NVMe command set only.
    void download_microcode(const Bytes& data, const std::string& version = "");
    std::optional<std::string> get_port_name(const std::optional<std::string>& name = std::nullopt) const
    {
        return driver_->get_port_name(name);
    }

private:
    std::unique_ptr<DiskDriver> driver_;
    std::unique_ptr<CommandSet> disk_;
};

}  // namespace ondrel
