/*
 * Opens the driver first, because its bus type decides whether NvmeBase or AtaBase is built; later
 * calls that differ between the buses find that choice again through nvme().
 */
#include "disk/disk_base.h"

namespace ondrel {

DiskBase::DiskBase(const std::string& name) : driver_(std::make_unique<DiskDriver>(name))
{
    if (driver_->bus_type() == "NVME") {
        disk_ = std::make_unique<NvmeBase>(*driver_);
    } else {
        // The callback keeps a raw pointer, valid because driver_ is declared before disk_ and so
        // is destroyed after it.
        DiskDriver* driver = driver_.get();
        disk_ = std::make_unique<AtaBase>([driver](int cmd, std::uint32_t feature, int devhead, std::uint64_t lba,
                                                   Buffer buf, int flag, ATA_TASKFILE* taskfile) {
            driver->pass_through(cmd, feature, devhead, lba, buf, flag, taskfile);
        });
    }
}

SmartData DiskBase::read_smart()
{
    if (auto* set = nvme()) {
        return set->read_smart();
    }
    return ata()->read_smart();
}

void DiskBase::download_microcode(const Bytes& data, const std::string& version)
{
    if (auto* set = nvme()) {
        set->download_microcode(data, version);
    } else {
        ata()->download_microcode(data);
    }
}

}  // namespace ondrel
