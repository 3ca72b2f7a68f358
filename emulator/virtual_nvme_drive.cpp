/*
 * Answers NVMe admin commands for a virtual drive: admin picks a handler by opcode, and the
 * handler fills the caller's buffer or takes data from it and returns an NVMe status. A firmware
 * update runs through three calls in order: firmware_download collects pieces in staged_image_,
 * firmware_commit marks them pending, and reset installs them and changes the reported versions.
 * Subclasses add their own commands by overriding vendor.
 */
#include "emulator/virtual_nvme_drive.h"

#include "disk/disk_cmd.h"
#include "disk/standard/nvme_records.h"
#include "emulator/firmware_image.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

VirtualNvmeDrive::VirtualNvmeDrive(std::string serial, std::string model, std::string firmware)
    : VirtualDrive(Family::nvme, std::move(serial), std::move(model), std::move(firmware))
{}

std::uint16_t VirtualNvmeDrive::admin(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length)
{
    switch (command.opcode) {
    case NVME_ADMIN_IDENTIFY:
        // CDW10 selects the structure: 1 is the controller, 0 a namespace, of which only number 1
        // exists.
        if (command.cdw10 == 1) {
            return identify_controller(data, length);
        }
        if (command.cdw10 == 0 && command.nsid == 1) {
            return identify_namespace(data, length);
        }
        return NVME_STATUS_INVALID_FIELD;
    case NVME_SMART:
        // The low byte of CDW10 is the log page number, 2 being SMART; the amount returned follows
        // the buffer length.
        return (command.cdw10 & 0xFF) == 2 ? smart_log(data, length) : NVME_STATUS_INVALID_FIELD;
    case NVME_DOWNLOAD_MICROCODE:
        return firmware_download(command, data, length);
    case NVME_DOWNLOAD_MICROCODE_END:
        return firmware_commit(command);
    default:
        if (command.opcode >= 0xC0) {
            return vendor(command, data, length);
        }
        return NVME_STATUS_INVALID_OPCODE;
    }
}

CommandKind VirtualNvmeDrive::kind_of(const CommandView& command) const
{
    switch (command.opcode) {
    case NVME_ADMIN_IDENTIFY:
        return CommandKind::identify;
    case NVME_DOWNLOAD_MICROCODE:
    case NVME_DOWNLOAD_MICROCODE_END:
        return CommandKind::firmware;
    default:
        // Must use the same boundary as admin, or vendor commands would be given the wrong service
        // time.
        return command.opcode >= 0xC0 ? CommandKind::vendor : CommandKind::standard;
    }
}

std::uint16_t VirtualNvmeDrive::identify_controller(std::uint8_t* data, std::size_t length)
{
    // A short buffer is refused because the whole record is copied; bytes beyond the record stay
    // untouched.
    if (length < sizeof(NVME_ID_CTRL)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    NVME_ID_CTRL record{};
    record.vid = 0x1FFF;
    put_padded(record.sn, sizeof record.sn, serial_);
    put_padded(record.mn, sizeof record.mn, model_);
    put_padded(record.fr, sizeof record.fr, firmware_);
    record.oacs = optional_admin_commands;
    std::memcpy(data, &record, sizeof record);
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::identify_namespace(std::uint8_t* data, std::size_t length)
{
    if (length < sizeof(NVME_ID_NAMESPACE)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    NVME_ID_NAMESPACE record{};
    record.nsze = name_space.blocks;
    record.ncap = name_space.blocks;
    record.nuse = name_space.blocks;
    record.nlbaf = name_space.lba_format_count;
    record.flbas = name_space.formatted_lba_size;
    for (std::size_t i = 0; i < 16; ++i) {
        // NVMe keeps the block size as a power of two in bits 16-23 of a format: 9 becomes
        // 0x00090000, meaning 512-byte blocks.
        record.lbaf[i] = static_cast<std::uint32_t>(name_space.lba_data_sizes[i]) << 16;
    }
    std::copy(name_space.nguid.begin(), name_space.nguid.end(), record.nguid);
    std::copy(name_space.eui64.begin(), name_space.eui64.end(), record.eui64);
    std::memcpy(data, &record, sizeof record);
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::smart_log(std::uint8_t* data, std::size_t length)
{
    NVME_STANDARD_SMART_STRUCT log{};
    std::memcpy(&log, &health.critical_warning, 1);
    log.temperature = static_cast<std::uint16_t>(health.temperature_kelvin);
    log.availableSpare = health.available_spare;
    log.availableSpareThreshold = health.spare_threshold;
    log.percentageUsed = health.percentage_used;
    // Only the first element of each counter is set; the rest stays zero from the initialiser.
    log.dataUnitsRead[0] = health.data_units_read;
    log.dataUnitsWritten[0] = health.data_units_written;
    log.PowerCycles[0] = health.power_cycles;
    log.PowerOnHours[0] = health.power_on_hours;
    log.UnsafeShutdowns[0] = health.unsafe_shutdowns;
    log.MediaErrors[0] = health.media_errors;
    // The log page is 512 bytes; the rest of a larger buffer stays as it is.
    std::memcpy(data, &log, std::min<std::size_t>(length, 512));
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::firmware_download(const NVME_PASS_THROUGH_CMD& command, const std::uint8_t* data,
                                                  std::size_t length)
{
    // NVMe counts in 4-byte words, and the length is one less than the real count: CDW11 = 1024
    // with CDW10 = 1023 is 4096 bytes at offset 4096.
    const std::size_t offset = static_cast<std::size_t>(command.cdw11) * 4;
    const std::size_t count = (static_cast<std::size_t>(command.cdw10) + 1) * 4;
    if (count > length || data == nullptr) {
        return NVME_STATUS_INVALID_FIELD;
    }
    // A piece at offset 0 starts a new image, so no tail or header position of an earlier, longer
    // one survives.
    if (offset == 0) {
        staged_image_.clear();
        staged_header_offset_ = SIZE_MAX;
    }
    // The image only grows, so pieces after the first may come in any order or be sent again; a
    // range that was skipped reads as zeros.
    if (staged_image_.size() < offset + count) {
        staged_image_.resize(offset + count);
    }
    std::copy_n(data, count, staged_image_.begin() + static_cast<std::ptrdiff_t>(offset));
    // The header is recognised only at the start of a piece, so a sender must let a piece begin
    // with it.
    OpalBinHeader header{};
    std::memcpy(&header, data, std::min(sizeof header, count));
    if (header.magicNumber == OPAL_BIN_HEADER_MAGIC && header.headerSize == OPAL_BIN_HEADER_SIZE) {
        staged_header_offset_ = offset;
    }
    // New data withdraws an earlier commit; the image needs another one before reset installs it.
    commit_pending_ = false;
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::firmware_commit(const NVME_PASS_THROUGH_CMD& command)
{
    // Bits 3-5 of CDW10 hold the commit action, and only 1, activation at the next reset, is
    // accepted: 0x09 gives 1 and passes.
    if (staged_image_.empty() || (command.cdw10 & 0x38) >> 3 != 1) {
        return NVME_STATUS_INVALID_FIRMWARE_IMAGE;
    }
    // The image is pending whatever commit_status says, so a commit that reports another status
    // still takes effect at reset.
    commit_pending_ = true;
    if (activation_needs_power_cycle) {
        away_rounds = -1;
    }
    return commit_status;
}

void VirtualNvmeDrive::reset()
{
    // Without a commit the pieces received so far stay staged across the reset.
    if (!commit_pending_) {
        return;
    }
    std::vector<std::uint8_t> image = staged_image_;
    if (staged_header_offset_ != SIZE_MAX) {
        OpalBinHeader header{};
        std::memcpy(&header, staged_image_.data() + staged_header_offset_, sizeof header);
        const auto* version = header.productVersion;
        product_version_.assign(version, std::find(version, version + sizeof header.productVersion, 0));
        // The parser gets only the bytes in front of the header: with the header at 8192, the
        // first 8192 bytes.
        image.resize(staged_header_offset_);
    }
    // An image that does not parse leaves firmware_ and configuration_ as they were, yet it is
    // discarded below all the same.
    if (const auto info = parse_firmware_image(image)) {
        firmware_ = info->firmware_version;
        configuration_ = info->configuration;
    }
    commit_pending_ = false;
    staged_image_.clear();
    staged_header_offset_ = SIZE_MAX;
}

std::uint16_t VirtualNvmeDrive::vendor(const NVME_PASS_THROUGH_CMD& /*command*/, std::uint8_t* /*data*/,
                                       std::size_t /*length*/)
{
    // The plain drive knows no vendor commands, so each one gets the same status as an unknown
    // opcode.
    return NVME_STATUS_INVALID_OPCODE;
}

}  // namespace ondrel::emulator
