/*
 * Turns high-level drive requests into calls of one stored pass-through function and turns the
 * replies into records. Identify data is read into a fixed 512-byte structure and rewritten as a
 * Record of mostly text entries, while SMART data is returned as read. Firmware images go out in
 * order, chunk by chunk, and the three vendor calls differ only in data direction and in whether
 * they can return registers. No state is kept between calls besides the pass-through function, so
 * an exception from it goes straight to the caller.
 */
#include "disk/standard/ata_base.h"

#include "disk/disk_cmd.h"
#include "disk/standard/text_decoding.h"
#include "utils/uint128.h"

#include <algorithm>

namespace ondrel {

namespace {
constexpr int VENDOR_DEVHEAD = 0xE0;
// Shared by the three vendor calls, each of which adds a data-in flag, a data-out flag or neither.
// Neither means a command without data.
constexpr int VENDOR_FLAGS = ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA;

std::string yes_no(bool flag)
{
    return flag ? "Y" : "N";
}

// ATA text fields have no terminating zero, so the width must come from the field itself. Their
// characters are swapped within each 16-bit word, hence swap_word.
std::string text_of(const std::uint8_t* field, std::size_t width)
{
    Bytes bytes(field, field + width);
    return swap_word(bytes);
}

// Tests the highest generation first, because a drive sets one bit for each speed it supports:
// 0x0E has all three bits and gives "Sata3.0".
std::string supported_speed(std::uint16_t capabilities)
{
    if ((capabilities & (1 << 3)) != 0) {
        return "Sata3.0";
    }
    if ((capabilities & (1 << 2)) != 0) {
        return "Sata2.0";
    }
    if ((capabilities & (1 << 1)) != 0) {
        return "Sata1.0";
    }
    return "Unknown";
}

std::string current_speed(std::uint16_t additional)
{
    // The negotiated speed is a number starting at bit 1, not a set of flags, so the masked value
    // is compared whole: 6 is generation 3, not generations 1 and 2 together.
    switch (additional & 6) {
    case 6:
        return "Sata3.0";
    case 4:
        return "Sata2.0";
    case 2:
        return "Sata1.0";
    default:
        return "Unknown";
    }
}
}  // namespace

std::string AtaBase::transfer_mode(std::uint16_t capabilities, std::uint16_t additional)
{
    // These values give a single "Unknown" without the "|" separator, so callers that split the
    // text must allow for one part.
    if (capabilities == 0 || capabilities == 255) {
        return "Unknown";
    }
    return supported_speed(capabilities) + "|" + current_speed(additional);
}

Record AtaBase::read_identify()
{
    ATA_IDENTIFY_DATA data{};
    pass_through_(ATA_IDENTIFY_DEVICE, 0, 0, 0, data, ATA_FLAGS_DATA_IN, nullptr);
    Record identify;
    identify.set("serial number", text_of(data.serial_number, sizeof data.serial_number));
    identify.set("product version", text_of(data.firmware_version, sizeof data.firmware_version));
    identify.set("model name", text_of(data.model_name, sizeof data.model_name));
    // The product is formed in 128 bits so that a large sector count can't overflow. The result is
    // whole decimal gigabytes, rounded down: 1000215216 sectors are 512110190592 bytes, giving
    // "512".
    const uint128 bytes = static_cast<uint128>(data.ext_max_addressable_sectors) * 512;
    identify.set("CAPACITY", std::to_string(static_cast<std::uint64_t>(bytes / 1000000000u)));
    identify.set("UDMA MODE", data.ultradma_modes == 0x007F ? "6" : "0");
    identify.set("LBA48", yes_no((data.features2 & (1 << 10)) != 0));
    identify.set("NCQ", yes_no((data.sata_capabilities & (1 << 8)) != 0));
    identify.set("TRIM", yes_no((data.data_set_management & 1) != 0));
    identify.set("SMART", yes_no((data.features1 & 1) != 0));
    identify.set("TCG", yes_no((data.trusted_computing & 1) != 0));
    identify.set("transfer mode", transfer_mode(data.sata_capabilities, data.sata_additional_capabilities));
    identify.set("security_status", data.security_status);
    return identify;
}

ATA_SMART_ATTRI_DATA_STRUCT AtaBase::read_smart()
{
    ATA_SMART_ATTRI_DATA_STRUCT smart{};
    // SMART commands need 0x4F and 0xC2 in the middle and high LBA bytes as a signature, which
    // this LBA supplies.
    pass_through_(ATA_READ_SMART, 0xD0, 0xA0, 0xC24F00, smart, ATA_FLAGS_DATA_IN, nullptr);
    return smart;
}

void AtaBase::download_microcode(const Bytes& file)
{
    const std::size_t total = aligned(file.size());
    Bytes chunk;
    std::uint64_t offset = 0;  // in 512-byte blocks
    for (std::size_t sent = 0; sent < total;) {
        const std::size_t length = std::min(MICROCODE_CHUNK, total - sent);
        const std::size_t image_bytes = std::min(length, file.size() - std::min(file.size(), sent));
        // The last chunk may reach past the end of the file. Only the bytes that exist are copied,
        // and the rest stay zero from the assign above.
        chunk.assign(length, 0);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(sent), image_bytes, chunk.begin());
        const std::uint64_t blocks = length / SECTOR;
        // The block offset sits above the low LBA byte, which takes the high part of the block
        // count. For 70000 bytes, the first chunk has 128 blocks at LBA 0, and the second has 9
        // blocks at offset 128, so LBA 0x8000, with 144 zero bytes at its end.
        const std::uint64_t lba = offset << 8 | blocks >> 8;
        pass_through_(ATA_DOWNLOAD_MICROCODE, 3, 0xE0, lba, chunk, ATA_FLAGS_DATA_OUT, nullptr);
        offset += blocks;
        sent += length;
    }
}

void AtaBase::read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data)
{
    pass_through_(ATA_VENDOR_COMMAND, vendor_feature(cmd, subcmd), VENDOR_DEVHEAD, lba, data,
                  ATA_FLAGS_DATA_IN | VENDOR_FLAGS, nullptr);
}

void AtaBase::write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data, ATA_TASKFILE* taskfile)
{
    pass_through_(ATA_VENDOR_COMMAND, vendor_feature(cmd, subcmd), VENDOR_DEVHEAD, lba, data,
                  ATA_FLAGS_DATA_OUT | VENDOR_FLAGS, taskfile);
}

void AtaBase::ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* taskfile)
{
    pass_through_(ATA_VENDOR_COMMAND, vendor_feature(cmd, subcmd), VENDOR_DEVHEAD, lba, Buffer(), VENDOR_FLAGS,
                  taskfile);
}

}  // namespace ondrel
