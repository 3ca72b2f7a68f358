/*
 * Answers ATA commands for an emulated SATA drive. ata() picks a handler by command code, and the
 * handler either fills the caller's buffer and returns a default, successful reply or returns an
 * aborted one. Identify and SMART answers are built afresh from the drive's fields on each call.
 * Firmware chunks instead accumulate in microcode_ across calls, and the chunk that completes an
 * image triggers restart().
 */
#include "emulator/virtual_sata_drive.h"

#include "disk/disk_cmd.h"
#include "emulator/firmware_image.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
// The index counts 16-bit words, so word 60 lands at byte 120. The caller must have checked that
// the buffer reaches that far; memcpy keeps the store valid at any alignment.
void put_word(std::uint8_t* data, int word, std::uint16_t value)
{
    std::memcpy(data + 2 * word, &value, sizeof value);
}
}  // namespace

VirtualSataDrive::VirtualSataDrive(std::string serial, std::string model, std::string firmware)
    : VirtualDrive(Family::sata, std::move(serial), std::move(model), std::move(firmware))
{}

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

CommandKind VirtualSataDrive::kind_of(const CommandView& command) const
{
    switch (command.opcode) {
    case ATA_IDENTIFY_DEVICE:
        return CommandKind::identify;
    case ATA_DOWNLOAD_MICROCODE:
        return CommandKind::firmware;
    case ATA_VENDOR_COMMAND:
        return CommandKind::vendor;
    // SMART reads land here, and so do opcodes that ata() goes on to abort.
    default:
        return CommandKind::standard;
    }
}

AtaReply VirtualSataDrive::identify_device(std::uint8_t* data, std::size_t length)
{
    if (length < 512) {
        return AtaReply::aborted();
    }
    // Clearing the whole buffer first makes every word not set below read as zero.
    std::fill(data, data + length, 0);
    put_ata_string(data + 2 * 10, 20, serial_);
    put_ata_string(data + 2 * 23, 8, firmware_);
    put_ata_string(data + 2 * 27, 40, model_);
    put_word(data, 48, trusted_computing);
    // Words 60 and 61 hold a capacity capped at 28 bits. The default 1953525168 sectors exceeds
    // that, so they read 0xFFFF and 0x0FFF.
    put_word(data, 60, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF) & 0xFFFF));
    put_word(data, 61, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF) >> 16));
    put_word(data, 76, sata_capabilities);
    put_word(data, 77, sata_additional);
    put_word(data, 82, features1);
    put_word(data, 83, features2);
    put_word(data, 88, ultradma_modes);
    // The uncapped count, low word first: 1953525168 is 0x74706DB0, giving 0x6DB0, 0x7470, 0, 0.
    for (int word = 0; word < 4; ++word) {
        put_word(data, 100 + word, static_cast<std::uint16_t>(sectors >> (16 * word)));
    }
    put_word(data, 128, security_status);
    put_word(data, 169, data_set_management);
    return {};
}

AtaReply VirtualSataDrive::smart_read_data(const AtaCommand& command, std::uint8_t* data, std::size_t length)
{
    // Only LBA bits 8 to 23 must match the SMART signature; the low byte is ignored.
    if (command.feature != 0xD0 || (command.lba & 0xFFFF00) != 0xC24F00 || length < 512) {
        return AtaReply::aborted();
    }
    std::fill(data, data + length, 0);
    put_word(data, 0, 0x0010);  // structure revision
    const struct {
        std::uint8_t id;
        std::uint8_t value;
        std::uint64_t raw;
    } attributes[] = {{9, 100, 1200}, {12, 100, 42}, {194, 100, static_cast<std::uint64_t>(temperature_celsius)}};
    std::size_t slot = 0;
    for (const auto& attribute : attributes) {
        // Entries are 12 bytes each after the revision word, so they start at bytes 2, 14 and 26.
        std::uint8_t* entry = data + 2 + 12 * slot++;
        entry[0] = attribute.id;
        entry[1] = 0x32;
        entry[3] = attribute.value;
        entry[4] = attribute.value;
        // Raw values take six bytes, lowest first: 1200 (0x04B0) is stored as B0 04 00 00 00 00.
        for (int i = 0; i < 6; ++i) {
            entry[5 + i] = static_cast<std::uint8_t>(attribute.raw >> (8 * i));
        }
    }
    return {};
}

AtaReply VirtualSataDrive::download_microcode(const AtaCommand& command, const std::uint8_t* data, std::size_t length)
{
    // Subcommand 3 (offsets): block count in count (7:0) and LBA low (15:8), block offset in
    // LBA mid, LBA high and the device register's low nibble.
    if (command.feature != 3 || command.protocol != 5) {
        return AtaReply::aborted();
    }
    const std::size_t blocks = command.count | (command.lba & 0xFF) << 8;
    const std::size_t offset = ((command.lba >> 8) & 0xFFFFF) * 512;
    if (blocks * 512 != length || data == nullptr) {
        return AtaReply::aborted();
    }
    // The buffer only grows, so chunks may come in any order and gaps hold zeros until filled. A
    // 4096-byte chunk at block offset 8 needs 8192 bytes.
    if (microcode_.size() < offset + length) {
        microcode_.resize(offset + length);
    }
    std::copy_n(data, length, microcode_.begin() + static_cast<std::ptrdiff_t>(offset));
    if (is_complete_firmware_image(microcode_)) {
        restart();  // "save for immediate use": the drive restarts into the new microcode
    }
    return {};
}

AtaReply VirtualSataDrive::vendor(const AtaCommand& /*command*/, std::uint8_t* /*data*/, std::size_t /*length*/)
{
    return AtaReply::aborted();
}

}  // namespace ondrel::emulator
