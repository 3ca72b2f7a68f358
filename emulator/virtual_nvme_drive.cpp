#include "emulator/virtual_nvme_drive.h"

#include "disk/disk_cmd.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
void put_u16(std::uint8_t* at, std::uint16_t value)
{
    std::memcpy(at, &value, sizeof value);
}

void put_u64(std::uint8_t* at, std::uint64_t value)
{
    std::memcpy(at, &value, sizeof value);
}
}  // namespace

VirtualNvmeDrive::VirtualNvmeDrive(std::string serial, std::string model, std::string firmware)
    : VirtualDrive(Family::nvme, std::move(serial), std::move(model), std::move(firmware))
{
}

std::uint16_t VirtualNvmeDrive::admin(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length)
{
    switch (command.opcode) {
    case NVME_ADMIN_IDENTIFY:
        if (command.cdw10 == 1) {
            return identify_controller(data, length);
        }
        if (command.cdw10 == 0 && command.nsid == 1) {
            return identify_namespace(data, length);
        }
        return NVME_STATUS_INVALID_FIELD;
    case NVME_SMART:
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

std::uint16_t VirtualNvmeDrive::identify_controller(std::uint8_t* data, std::size_t length)
{
    if (length < 4096) {
        return NVME_STATUS_INVALID_FIELD;
    }
    std::fill(data, data + length, 0);
    put_u16(data + 0, 0x1FFF);
    put_padded(data + 4, 20, serial_);
    put_padded(data + 24, 40, model_);
    put_padded(data + 64, 8, firmware_);
    data[516] = 1;  // number of namespaces
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::identify_namespace(std::uint8_t* data, std::size_t length)
{
    if (length < 4096) {
        return NVME_STATUS_INVALID_FIELD;
    }
    std::fill(data, data + length, 0);
    put_u64(data + 0, namespace_blocks);   // size
    put_u64(data + 8, namespace_blocks);   // capacity
    put_u64(data + 16, namespace_blocks);  // utilisation
    data[25] = 0;                          // one LBA format
    data[128 + 2] = 9;                     // LBA format 0: 512-byte data
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::smart_log(std::uint8_t* data, std::size_t length)
{
    std::fill(data, data + length, 0);
    if (length >= 3) {
        put_u16(data + 1, static_cast<std::uint16_t>(temperature_kelvin));
    }
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::firmware_download(const NVME_PASS_THROUGH_CMD& command, const std::uint8_t* data,
                                                  std::size_t length)
{
    const std::size_t offset = static_cast<std::size_t>(command.cdw11) * 4;
    const std::size_t count = (static_cast<std::size_t>(command.cdw10) + 1) * 4;
    if (count > length) {
        return NVME_STATUS_INVALID_FIELD;
    }
    if (staged_image_.size() < offset + count) {
        staged_image_.resize(offset + count);
    }
    std::copy_n(data, count, staged_image_.begin() + static_cast<std::ptrdiff_t>(offset));
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::firmware_commit(const NVME_PASS_THROUGH_CMD& /*command*/)
{
    if (staged_image_.empty()) {
        return 0x0107;  // invalid firmware image
    }
    commit_pending_ = true;
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VirtualNvmeDrive::vendor(const NVME_PASS_THROUGH_CMD& /*command*/, std::uint8_t* /*data*/,
                                       std::size_t /*length*/)
{
    return NVME_STATUS_INVALID_OPCODE;
}

}  // namespace ondrel::emulator
