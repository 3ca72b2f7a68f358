#pragma once
// The NVMe command set: identify, the SMART log, the vendor-unique transport and firmware
// download with its product-version header.

#include "disk/disk_driver.h"
#include "disk/standard/command_set.h"
#include "disk/standard/nvme_records.h"

#include <string>
#include <stdexcept>
#include <tuple>

namespace ondrel {

class NvmeBase : public CommandSet {
public:
    static constexpr std::size_t TRANSFER_UNIT = 4096;

    explicit NvmeBase(DiskDriver& driver) : driver_(driver) {}

    std::size_t aligned(std::size_t size) const override { return round_up(size, TRANSFER_UNIT); }

    Record read_identify() override;
    // ("CAPACITY", "eui64", "nguid") of namespace 1.
    std::tuple<std::string, std::string, std::string> read_namespace_identify();
    NVME_STANDARD_SMART_STRUCT read_smart();

    void read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data) override;
    void write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data, ATA_TASKFILE* taskfile = nullptr) override;
    void ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* taskfile = nullptr) override;

    // Sends the image in 4 KiB chunks, then the product-version header, then the commit.
    void download_microcode(const Bytes& file, const std::string& version = "");
    static OpalBinHeader get_product_version(const std::string& version);

private:
    DiskDriver& driver_;
};

// A product version that does not fit the header's eight bytes.
class product_version_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace ondrel
