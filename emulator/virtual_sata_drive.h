#pragma once
// A SATA drive as it answers ATA commands behind the SCSI / ATA translation. The base model is
// a standard drive of any maker: IDENTIFY DEVICE, SMART READ DATA and DOWNLOAD MICROCODE; the
// vendor-unique command is aborted (status 0x51, error ABRT).

#include "emulator/virtual_drive.h"

#include <cstdint>
#include <vector>

namespace ondrel::emulator {

// The ATA registers of one command as the translation layer decoded them.
struct AtaCommand {
    std::uint8_t command = 0;
    std::uint16_t feature = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    bool extend = false;
    int protocol = 0;          // 3 non-data, 4 PIO in, 5 PIO out, 6 DMA
    bool from_device = false;  // T_DIR
};

// The registers a command returns.
struct AtaReply {
    std::uint8_t status = 0x50;
    std::uint8_t error = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;

    static AtaReply aborted() { return AtaReply{0x51, 0x04, 0, 0, 0}; }
};

class VirtualSataDrive : public VirtualDrive {
public:
    VirtualSataDrive(std::string serial, std::string model, std::string firmware);

    virtual AtaReply ata(const AtaCommand& command, std::uint8_t* data, std::size_t length);

    // IDENTIFY DEVICE words beyond the text fields (word number -> value).
    std::uint64_t sectors = 1953525168;
    std::uint16_t trusted_computing = 0x4001;    // word 48
    std::uint16_t sata_capabilities = 0x010E;    // word 76: NCQ, Gen1-3
    std::uint16_t sata_additional = 0x0006;      // word 77: current speed Gen3
    std::uint16_t features1 = 0x0001;            // word 82: SMART
    std::uint16_t features2 = 0x0400;            // word 83: 48-bit addresses
    std::uint16_t ultradma_modes = 0x007F;       // word 88
    std::uint16_t security_status = 0x0021;      // word 128
    std::uint16_t data_set_management = 0x0001;  // word 169: TRIM
    int temperature_celsius = 35;

    // Image bytes received by DOWNLOAD MICROCODE, placed at their block offsets. Once they make
    // a whole image of the bay's format the drive restarts to run it.
    const std::vector<std::uint8_t>& microcode() const { return microcode_; }

protected:
    CommandKind kind_of(const CommandView& command) const override;
    virtual AtaReply identify_device(std::uint8_t* data, std::size_t length);
    virtual AtaReply smart_read_data(const AtaCommand& command, std::uint8_t* data, std::size_t length);
    virtual AtaReply download_microcode(const AtaCommand& command, const std::uint8_t* data, std::size_t length);
    virtual AtaReply vendor(const AtaCommand& command, std::uint8_t* data, std::size_t length);

    std::vector<std::uint8_t> microcode_;
};

}  // namespace ondrel::emulator
