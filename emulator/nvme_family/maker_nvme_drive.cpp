/*
 * Answers vendor-unique NVMe commands by splitting the command words, checking the lock and
 * calling a registered handler. The two handshake codes are taken out first; other codes must pass
 * the lock unless needs_unlock is off. A reset locks the drive again, so the handshake has to be
 * repeated after it.
 */
#include "emulator/nvme_family/maker_nvme_drive.h"

#include "disk/disk_cmd.h"

namespace ondrel::emulator {

MakerNvmeDrive::MakerNvmeDrive(std::string serial, std::string model, std::string firmware, const Keys& secrets)
    : VirtualNvmeDrive(std::move(serial), std::move(model), std::move(firmware)), lock_(secrets)
{}

void MakerNvmeDrive::on_vendor(int code, int sub, NvmeVendorHandler handler)
{
    handlers_[{code, sub}] = std::move(handler);
}

void MakerNvmeDrive::reset()
{
    lock_.lock();
    VirtualNvmeDrive::reset();
}

std::uint16_t MakerNvmeDrive::vendor(const NVME_PASS_THROUGH_CMD& command, std::uint8_t* data, std::size_t length)
{
    NvmeVendorCall call;
    call.opcode = command.opcode;
    // With cdw12 = 0x12340001 and cdw13 = 0x10, code is 0x12, sub is 0x34 and lba is 0x100000010.
    call.code = static_cast<int>(command.cdw12 >> 24);
    call.sub = static_cast<int>((command.cdw12 >> 16) & 0xFF);
    call.lba = (static_cast<std::uint64_t>(command.cdw12 & 0xFFFF) << 32) | command.cdw13;
    call.data = data;
    call.length = length;
    // This has to precede the lock test, or a locked drive could never be opened. It also means
    // that a handler registered for either code is not reached.
    if (call.code == NVME_VU_PLAIN_TEXT_VERFIY || call.code == NVME_VU_CIPHER_TEXT_VERIFY) {
        return handshake(call);
    }
    if (needs_unlock && !lock_.unlocked()) {
        return locked_status;
    }
    auto handler = handlers_.find({call.code, call.sub});
    // An exact match wins over the catch-all. A sub-command taken from cdw12 lies in 0 to 255, so
    // -1 cannot collide with a real one.
    if (handler == handlers_.end()) {
        handler = handlers_.find({call.code, -1});
    }
    return handler == handlers_.end() ? NVME_STATUS_INVALID_OPCODE : handler->second(call);
}

std::uint16_t MakerNvmeDrive::handshake(const NvmeVendorCall& call)
{
    if (call.code == NVME_VU_PLAIN_TEXT_VERFIY && call.opcode == 0xF2 && call.length >= 4096) {
        lock_.issue_challenge(call.data, 4096);
        return NVME_STATUS_SUCCESS;
    }
    // The lba selects the step: 0 with a zeroed buffer locks the drive, 3 offers the answer to the
    // challenge. A rejected answer falls through to the invalid field status.
    if (call.code == NVME_VU_CIPHER_TEXT_VERIFY && call.opcode == 0xF1 && call.data != nullptr) {
        if (call.lba == 0 && all_zero(call.data, call.length)) {
            lock_.lock();
            return NVME_STATUS_SUCCESS;
        }
        if (call.lba == 3 && lock_.answer_nvme(call.data, call.length)) {
            return NVME_STATUS_SUCCESS;
        }
    }
    return NVME_STATUS_INVALID_FIELD;
}

}  // namespace ondrel::emulator
