/*
 * Splits a vendor command into code and sub-command and passes it to the unlock handshake or to a
 * registered handler. Both paths depend on lock_: the handshake changes its state, and the
 * handlers are reached only while it is unlocked or needs_unlock is false. Commands that nobody
 * handles are aborted.
 */
#include "emulator/sata_family/maker_sata_drive.h"

#include "disk/disk_cmd.h"

namespace ondrel::emulator {

MakerSataDrive::MakerSataDrive(std::string serial, std::string model, std::string firmware, const Keys& secrets)
    : VirtualSataDrive(std::move(serial), std::move(model), std::move(firmware)), lock_(secrets)
{}

void MakerSataDrive::on_vendor(int code, int sub, SataVendorHandler handler)
{
    handlers_[{code, sub}] = std::move(handler);
}

AtaReply MakerSataDrive::vendor(const AtaCommand& command, std::uint8_t* data, std::size_t length)
{
    SataVendorCall call;
    // Feature 0x0103 gives code 1 and sub-command 3.
    call.code = command.feature >> 8;
    call.sub = command.feature & 0xFF;
    call.lba = command.lba;
    call.protocol = command.protocol;
    call.data = data;
    call.length = length;
    call.data_in = data != nullptr && length > 0 && command.from_device;
    call.data_out = data != nullptr && length > 0 && !command.from_device;
    // Comes before the lock check, since a locked drive could otherwise never be unlocked.
    if (call.code == ATA_VU_PLAIN_TEXT_VERFIY || call.code == ATA_VU_CIPHER_TEXT_VERIFY) {
        return handshake(call);
    }
    if (needs_unlock && !lock_.unlocked()) {
        return AtaReply::aborted();
    }
    auto handler = handlers_.find({call.code, call.sub});
    if (handler == handlers_.end()) {
        // Sub-commands taken from the register are 0 to 255, so the key -1 is free to mean any of
        // them. An exact match wins over it.
        handler = handlers_.find({call.code, -1});
    }
    return handler == handlers_.end() ? AtaReply::aborted() : handler->second(call);
}

AtaReply MakerSataDrive::handshake(const SataVendorCall& call)
{
    if (call.code == ATA_VU_PLAIN_TEXT_VERFIY && call.data != nullptr && call.length >= 512) {
        lock_.issue_challenge(call.data, 512);
        return {};
    }
    if (call.code == ATA_VU_CIPHER_TEXT_VERIFY && call.data != nullptr) {
        // A zero page at lba 0 locks the drive again, while the answer to the challenge is taken
        // at lba 3.
        if (call.lba == 0 && all_zero(call.data, call.length)) {
            lock_.lock();
            return {};
        }
        if (call.lba == 3 && lock_.answer_sata(call.data, call.length)) {
            return {};
        }
    }
    return AtaReply::aborted();
}

}  // namespace ondrel::emulator
