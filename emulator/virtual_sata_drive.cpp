#include "emulator/virtual_sata_drive.h"

#include "disk/disk_cmd.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
void put_word(std::uint8_t* data, int word, std::uint16_t value)
{
    std::memcpy(data + 2 * word, &value, sizeof value);
}
}  // namespace

VirtualSataDrive::VirtualSataDrive(std::string serial, std::string model, std::string firmware)
    : VirtualDrive(Family::sata, std::move(serial), std::move(model), std::move(firmware))
{
}

AtaReply VirtualSataDrive::ata(const AtaCommand& command, std::uint8_t* data, std::size_t length)
{
    switch (command.command) {
    case ATA_IDENTIFY_DEVICE:
        return identify_device(data, length);
    case ATA_READ_SMART:
        return smart_read_data(command, data, length);
    case ATA_DOWNLOAD_MICROCODE:
        return download_microcode(command, data, length);
    case ATA_VENDOR_COMMAND:
        return vendor(command, data, length);
    default:
        return AtaReply::aborted();
    }
}

AtaReply VirtualSataDrive::identify_device(std::uint8_t* data, std::size_t length)
{
    if (length < 512) {
        return AtaReply::aborted();
    }
    std::fill(data, data + length, 0);
    put_ata_string(data + 2 * 10, 20, serial_);
    put_ata_string(data + 2 * 23, 8, firmware_);
    put_ata_string(data + 2 * 27, 40, model_);
    put_word(data, 60, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF) & 0xFFFF));
    put_word(data, 61, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF) >> 16));
    put_word(data, 83, 1 << 10);  // 48-bit address feature set
    for (int word = 0; word < 4; ++word) {
        put_word(data, 100 + word, static_cast<std::uint16_t>(sectors >> (16 * word)));
    }
    return {};
}

AtaReply VirtualSataDrive::smart_read_data(const AtaCommand& command, std::uint8_t* data, std::size_t length)
{
    if (command.feature != 0xD0 || (command.lba & 0xFFFF00) != 0xC24F00 || length < 512) {
        return AtaReply::aborted();
    }
    std::fill(data, data + length, 0);
    put_word(data, 0, 0x0010);  // structure revision
    // Attribute 194, temperature, in the first slot.
    data[2] = 194;
    data[2 + 3] = 100;
    data[2 + 4] = 100;
    data[2 + 5] = static_cast<std::uint8_t>(temperature_celsius);
    return {};
}

AtaReply VirtualSataDrive::download_microcode(const AtaCommand& command, const std::uint8_t* data, std::size_t length)
{
    // Offset mode: the block offset rides in LBA bits 7:0 (high) and the count register's high
    // byte is carried in LBA low by the caller; see the command layer for the exact split.
    const std::size_t offset = static_cast<std::size_t>(command.lba & 0xFFFF) * 512;
    if (microcode_.size() < offset + length) {
        microcode_.resize(offset + length);
    }
    std::copy_n(data, length, microcode_.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

AtaReply VirtualSataDrive::vendor(const AtaCommand& /*command*/, std::uint8_t* /*data*/, std::size_t /*length*/)
{
    return AtaReply::aborted();
}

}  // namespace ondrel::emulator
