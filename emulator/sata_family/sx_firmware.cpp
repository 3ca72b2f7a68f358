/*
 * Answers the vendor commands of a simulated SATA drive from its `content` and notes
 * state-changing requests in `history`. The constructor registers one wildcard handler per code,
 * so a command passes the base class's lock check, reaches answer() and is split there by mode
 * into the user or the loader command set. Replies take two forms: data copied into the host's
 * buffer, or a value returned in the LBA registers. Images are built from `content` at the time of
 * the call, so a change to it shows in the next reply.
 */
#include "emulator/sata_family/sx_firmware.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_burn.h"
#include "emulator/firmware_image.h"
#include "emulator/sata_family/sx_firmware_images.h"
#include "emulator/shared_record_images.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
constexpr std::size_t SECTOR = 512;

// Data-in answer: the bytes of `image` from `offset`, zeros beyond.
AtaReply send(const SataVendorCall& call, const std::uint8_t* image, std::size_t size, std::size_t offset = 0)
{
    // Non-data commands, writes and reads of zero length all end here, so the code below has a
    // usable buffer.
    if (!call.data_in) {
        return AtaReply::aborted();
    }
    std::fill(call.data, call.data + call.length, 0);
    // An offset at or past the end leaves the buffer all zeros and still succeeds. For a 1000-byte
    // image read at offset 512 with a length of 512, 488 bytes are copied and 24 zeros follow.
    if (offset < size) {
        std::copy_n(image + offset, std::min(call.length, size - offset), call.data);
    }
    return {};
}

AtaReply send(const SataVendorCall& call, const Bytes& image, std::size_t offset = 0)
{
    return send(call, image.data(), image.size(), offset);
}

template <typename Record>
AtaReply send_record(const SataVendorCall& call, const Record& record)
{
    return send(call, reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
}

// A size page: the first 32-bit word holds `size`.
AtaReply send_size(const SataVendorCall& call, std::uint32_t size)
{
    Bytes page(SECTOR, 0);
    std::memcpy(page.data(), &size, sizeof size);
    return send(call, page);
}

// A non-data answer whose result travels in the returned LBA registers.
AtaReply registers(std::uint64_t lba)
{
    AtaReply reply;
    reply.lba = lba;
    return reply;
}

// prelbal:lbah carry a 16-bit value.
std::uint64_t value_registers(std::uint16_t value)
{
    // Places the high byte in bits 24 to 31 and the low byte in bits 16 to 23: 149 (0x0095)
    // becomes 0x00950000.
    return static_cast<std::uint64_t>(value >> 8) << 24 | static_cast<std::uint64_t>(value & 0xFF) << 16;
}

// Field widths of the firmware revision, model and serial strings in ATA identify data. Zero marks
// a sub-command without a field, and set_identity refuses it.
std::size_t identity_length(int sub)
{
    switch (sub) {
    case 0:
        return 8;
    case 1:
        return 40;
    case 2:
        return 20;
    default:
        return 0;
    }
}

std::string ata_string_of(const std::uint8_t* field, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(field), length);
    // ATA strings hold the two characters of each word swapped, so "BADC" reads as "ABCD". The
    // bound leaves the last byte of an odd length in place.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        std::swap(text[i], text[i + 1]);
    }
    // The explicit length 2 keeps the zero byte in the set, which a plain C string would lose.
    // Trailing padding is cut, leading spaces stay, and a field of padding alone gives an empty
    // string.
    const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
}  // namespace

SxDrive::SxDrive(SxProject project, SxMode mode, std::string serial, const Keys& secrets)
    : MakerSataDrive(std::move(serial), sx_model_name(project, mode), mode == SxMode::user ? "P1.0.0" : "LDR1.0",
                     secrets),
      content(sx_default_content(project)), project_(project), mode_(mode)
{
    enter(mode);
    for (int code = 0; code < 256; ++code) {
        // Sub-command -1 catches whatever has no exact handler, so a handler registered later for
        // one (code, sub) takes precedence. The lambda holds `this`, so a copied drive's handlers
        // would still answer from the original.
        on_vendor(code, -1, [this](const SataVendorCall& call) { return answer(call); });
    }
}

// Sets the mode together with what depends on it. The model name is replaced too, so a name
// written through set_identity lasts until the next call of this method.
void SxDrive::enter(SxMode mode)
{
    mode_ = mode;
    model_ = sx_model_name(project_, mode);
    needs_unlock = mode == SxMode::user;
}

AtaReply SxDrive::vendor(const AtaCommand& command, std::uint8_t* data, std::size_t length)
{
    const int code = command.feature >> 8;
    // Has to be refused here, because the base class runs the handshake before it looks at
    // needs_unlock or at a handler.
    if (mode_ == SxMode::loader && (code == ATA_VU_PLAIN_TEXT_VERFIY || code == ATA_VU_CIPHER_TEXT_VERIFY)) {
        return AtaReply::aborted();
    }
    return MakerSataDrive::vendor(command, data, length);
}

AtaReply SxDrive::answer(const SataVendorCall& call)
{
    return mode_ == SxMode::user ? answer_user(call) : answer_loader(call);
}

AtaReply SxDrive::answer_user(const SataVendorCall& call)
{
    // Uncorrectable-error counts are offered in one form per generation: as a word table or as
    // text. The command for the other form is aborted.
    const bool counts_table = generation().unecc == sx::UneccSource::count_table;
    switch (call.code) {
    case ATA_VU_INTERNEL_VERSION:
        return internal_version(call);
    case ATA_VU_BURN_FIRMWARE:
        return burn(call);
    case ATA_VU_REBOOT:
        return reboot();
    case ATA_VU_DELETE_FILE:
        return delete_file(call);
    case ATA_VU_SET_DEVICE_INFO:
        return set_identity(call);
    case ATA_VU_LOW_LEVEL_FORMAT:
        return low_level_format(call);
    case ATA_VU_GET_PEC_VALUE:
        return pec_value(call);
    case ATA_VU_TEST_DETAILS:
        return counts_table ? AtaReply::aborted() : ecc_text(call);
    case ATA_VU_PANIC_INFO:
        return panic_log(call);
    case ATA_VU_BUILD_INFO: {
        // The size includes the terminating zero, unless the content announces another one. It
        // goes above the 32-bit address: address 0x20100000 with size 0x60 returns 0x6020100000.
        const std::uint64_t size =
            content.announced_build_info_size.value_or(static_cast<std::uint16_t>(content.build_info.size() + 1));
        return registers(content.build_info_address | size << 32);
    }
    case ATA_VU_GET_BBT:
        if (call.sub > 1) {
            return AtaReply::aborted();
        }
        return send(call, sx_bad_block_image(call.sub == 1 ? content.factory_bbt : content.total_bbt));
    case ATA_VU_READ_MEM:
        return read_memory(call);
    case ATA_VU_GET_PEC_ADDR:
        // The host passes this address back as the lba of ATA_VU_READ_MEM to fetch the table
        // itself.
        return registers(content.pec_address);
    case ATA_VU_GET_DEVICE_CONFIGURATION_INFO:
        return send_record(call, content.configuration);
    case ATA_VU_SAVE_PEC_TABLE:
        history.actions.push_back("save pec");
        return {};
    case ATA_VU_HEALTH_CONDITION:
        return registers(content.health);
    case ATA_VU_MARK_BAD_BLOCK:
        return mark_bad_block(call);
    case ATA_VU_UNECC_TABLE:
        return counts_table ? send(call, sx_ecc_word_image(content)) : AtaReply::aborted();
    case ATA_VU_EVENT_LOG:
        return send(call, sx_event_log_image(content));
    case ATA_VU_INTERNAL_SMART:
        return send_record(call, content.internal_smart);
    default:
        return AtaReply::aborted();
    }
}

// Runs without an unlock, since enter() clears needs_unlock for the loader. Burn, reboot, format
// and panic log share their methods with user mode.
AtaReply SxDrive::answer_loader(const SataVendorCall& call)
{
    switch (call.code) {
    case ATA_VU_INTERNEL_VERSION: {
        if (call.sub != 11) {
            return AtaReply::aborted();
        }
        Bytes page(SECTOR, 0);
        // The pin state takes bytes 4 to 7; the rest of the sector stays zero.
        std::memcpy(page.data() + 4, &content.vendor_pin, sizeof content.vendor_pin);
        return send(call, page);
    }
    case ATA_VU_BURN_FIRMWARE:
        return burn(call);
    case ATA_VU_REBOOT:
        return reboot();
    case ATA_VU_LOW_LEVEL_FORMAT:
        return low_level_format(call);
    case ATA_VU_PANIC_INFO:
        return panic_log(call);
    default:
        return AtaReply::aborted();
    }
}

AtaReply SxDrive::internal_version(const SataVendorCall& call)
{
    switch (call.sub) {
    case 3: {
        Bytes page(SECTOR, 0);
        // Rounds the length up to whole two-character words, 7 to 8 while 8 stays 8, and caps it
        // at the page.
        put_ata_string(page.data(), std::min<std::size_t>(SECTOR, (content.internal_version.size() + 1) / 2 * 2),
                       content.internal_version);
        return send(call, page);
    }
    case 5:
        return send_record(call, content.mcu);
    case 6:
        return send_record(call, content.bootloader);
    case 7:
        return send_record(call, content.version_type);
    default:
        return AtaReply::aborted();
    }
}

AtaReply SxDrive::reboot()
{
    history.actions.push_back("reboot");
    restart();
    return {};
}

AtaReply SxDrive::delete_file(const SataVendorCall& call)
{
    const bool s4 = project_ == SxProject::s4;
    switch (call.sub) {
    case 3:
        // Accepted just on generations that format by erasing the user area; the others abort and
        // leave the history and the bad blocks unchanged.
        if (generation().format != sx::FormatCommand::erase_user_area) {
            return AtaReply::aborted();
        }
        history.actions.push_back("erase user area");
        content.total_bbt = content.factory_bbt;  // grown bad blocks are forgotten
        return {};
    case 9:
    case 13:
        if (s4) {
            return AtaReply::aborted();  // older firmware keeps these files
        }
        [[fallthrough]];
    case 0:
    case 1:
    case 7:
        history.actions.push_back("delete " + std::to_string(call.sub));
        // Deleting 0 or 7 sets the flag, and it stays set whatever is deleted afterwards; 1, 9 and
        // 13 do not touch it.
        user_firmware_deleted_ = user_firmware_deleted_ || call.sub == 0 || call.sub == 7;
        return {};
    default:
        return AtaReply::aborted();
    }
}

AtaReply SxDrive::low_level_format(const SataVendorCall& call)
{
    if (call.sub > 1) {
        return AtaReply::aborted();
    }
    history.actions.push_back("format " + std::to_string(call.sub));
    // Sub-command 1 is recorded as well but keeps the grown bad blocks.
    if (call.sub == 0) {
        content.total_bbt = content.factory_bbt;  // grown bad blocks are forgotten
    }
    return {};
}

AtaReply SxDrive::set_identity(const SataVendorCall& call)
{
    const std::size_t length = identity_length(call.sub);
    // A length of 0 also filters out unknown sub-commands, which is why the last branch below can
    // only mean 2. Requiring a full sector keeps the read of up to 40 bytes inside the buffer.
    if (!call.data_out || length == 0 || call.length < SECTOR) {
        return AtaReply::aborted();
    }
    // Records the whole buffer as received, before swapping and trimming; refused writes leave no
    // entry.
    history.identity_writes.emplace_back(call.sub, Bytes(call.data, call.data + call.length));
    const std::string text = ata_string_of(call.data, length);
    if (call.sub == 0) {
        firmware_ = text;
    } else if (call.sub == 1) {
        model_ = text;
    } else {
        serial_ = text;
    }
    return {};
}

// Works in two steps: sub-command 3 reports the size and 4 sends the text. The text is built anew
// for both, so the size holds as long as the content does not change in between. Reads start at
// the first byte, so the host needs a buffer for the whole text.
AtaReply SxDrive::ecc_text(const SataVendorCall& call)
{
    const std::string text = sx_ecc_table_text(content);
    if (call.sub == 3) {
        return send_size(call, static_cast<std::uint32_t>(text.size()));
    }
    if (call.sub == 4) {
        return send(call, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    return AtaReply::aborted();
}

AtaReply SxDrive::panic_log(const SataVendorCall& call)
{
    if (call.sub == 0) {
        return send_size(call, static_cast<std::uint32_t>(content.panic_log.size()));
    }
    if (call.sub == 1) {
        // The lba counts sectors within the log, which lets the host read it in pieces: lba 8
        // starts at byte 4096. Pieces past the end are zeros.
        return send(call, content.panic_log, static_cast<std::size_t>(call.lba) * SECTOR);
    }
    return AtaReply::aborted();
}

// Matches the two start addresses exactly; an address inside either image is aborted.
AtaReply SxDrive::read_memory(const SataVendorCall& call)
{
    if (call.lba == content.pec_address) {
        return send(call, sx_pec_table_image(content));
    }
    if (call.lba == content.build_info_address) {
        return send(call, sx_build_info_image(content));
    }
    return AtaReply::aborted();
}

AtaReply SxDrive::mark_bad_block(const SataVendorCall& call)
{
    // Goes into the total list alone, so the block counts as grown and is dropped by format 0.
    // Marking the same block twice adds two entries.
    content.total_bbt.push_back(marked_bad_block(call.lba));
    history.actions.push_back(mark_action(call.lba));
    return {};
}

// Returns the stored figures and does not work them out from pec_table, so whoever changes the
// table must update them as well.
AtaReply SxDrive::pec_value(const SataVendorCall& call)
{
    switch (call.sub) {
    case 2:
        return registers(value_registers(content.max_pec));
    case 3:
        return registers(value_registers(content.average_pec));
    case 8:
        return registers(value_registers(content.min_pec));
    default:
        return AtaReply::aborted();
    }
}

std::shared_ptr<SxDrive> make_sx_drive(SxProject project, SxMode mode, std::string serial, const Keys& secrets)
{
    // Builds the drive in place on the heap, so the `this` held by its handlers stays valid for as
    // long as an owner remains.
    return std::make_shared<SxDrive>(project, mode, std::move(serial), secrets);
}

}  // namespace ondrel::emulator
