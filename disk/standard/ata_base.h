#pragma once
// The ATA command set: IDENTIFY DEVICE, SMART READ DATA, DOWNLOAD MICROCODE and the
// vendor-unique transport, all through the driver's ATA call shape.

#include "disk/standard/ata_records.h"
#include "disk/standard/command_set.h"

#include <functional>

namespace ondrel {

// The driver's ATA-shape pass-through: (cmd, feature, devhead, lba, buf, flag, taskfile).
using AtaPassThrough = std::function<void(int, std::uint32_t, int, std::uint64_t, Buffer, int, ATA_TASKFILE*)>;

class AtaBase : public CommandSet {
public:
    static constexpr std::size_t SECTOR = 512;
    static constexpr std::size_t MICROCODE_CHUNK = 65536;

    explicit AtaBase(AtaPassThrough pass_through) : pass_through_(std::move(pass_through)) {}

    std::size_t aligned(std::size_t size) const override { return round_up(size, SECTOR); }

    Record read_identify() override;
    ATA_SMART_ATTRI_DATA_STRUCT read_smart();
    // Sends the image in 64 KiB DOWNLOAD MICROCODE chunks with block offsets.
    void download_microcode(const Bytes& file);

    void read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data) override;
    void write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data, ATA_TASKFILE* taskfile = nullptr) override;
    void ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* taskfile = nullptr) override;

    // "Sata3.0|Sata2.0" and the like, from words 76 and 77.
    static std::string transfer_mode(std::uint16_t capabilities, std::uint16_t additional);

private:
    AtaPassThrough pass_through_;
};

}  // namespace ondrel
