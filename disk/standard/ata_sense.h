#pragma once
// Sense data of an ATA PASS-THROUGH command as the kernel's SCSI / ATA translation returns it:
// descriptor format (0x72/0x73) with the ATA Status Return descriptor, or fixed format
// (0x70/0x71) with the ATA registers in the information and command-specific fields. Where
// those fixed-format fields sit depends on the kernel (see decode_ata_sense).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel {

struct ATA_TASKFILE;

namespace scsi {

constexpr std::uint8_t SENSE_KEY_NO_SENSE = 0x00;
constexpr std::uint8_t SENSE_KEY_RECOVERED_ERROR = 0x01;
constexpr std::uint8_t ATA_STATUS_RETURN_DESCRIPTOR = 0x09;

constexpr std::uint8_t ATA_STATUS_ERR = 0x01;
constexpr std::uint8_t ATA_STATUS_DRQ = 0x08;
constexpr std::uint8_t ATA_STATUS_DF = 0x20;
constexpr std::uint8_t ATA_STATUS_BSY = 0x80;

// What one sense buffer says.
struct AtaSense {
    bool present = false;  // a fixed or descriptor response code
    bool descriptor = false;
    std::uint8_t sense_key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool registers = false;  // the ATA registers came back
    bool extend = false;     // they are those of a 48-bit command
    std::uint8_t error = 0;
    std::uint8_t status = 0;
    std::uint8_t device = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;  // 48 bits from a descriptor; 24 bits from fixed format
};

// Decodes `length` bytes of sense data. Descriptor format: the descriptor with code 0x09 is
// found by walking the descriptor list. Fixed format: with the VALID bit (byte 0 bit 7) set,
// the SAT positions (error 3, status 4, device 5, count 6, flags 8, LBA 9-11); with it clear,
// the positions of kernels before the 2024 offset fix (error 8, status 9, device 10, count 11,
// flags 16, LBA 17-19).
AtaSense decode_ata_sense(const std::uint8_t* sense, std::size_t length);

// The result of a command: -2 when the drive rejected it (ERR or DF in the status), 0 when the
// key is NO SENSE or RECOVERED ERROR with BSY and DRQ clear, -1 for everything else (no sense,
// no registers, another key, BSY or DRQ still set).
int result_of(const AtaSense& sense);

// The returned registers: error into `feature`, count into `scnt`, status into `command`, the
// device register and the LBA bytes into their fields. Registers that did not come back are 0.
void fill_taskfile(const AtaSense& sense, ATA_TASKFILE& taskfile);

// The drive's answer in words for errors and logs ("status 0x51, error 0x04", "no sense data").
std::string describe_sense(const AtaSense& sense);

}  // namespace scsi
}  // namespace ondrel
