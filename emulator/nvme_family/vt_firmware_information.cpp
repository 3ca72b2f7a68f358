// Information answers of the NVMe family's firmware models: build, device and configuration
// information, identity writes, health and the console log.

#include "emulator/nvme_family/vt_build_info_image.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "emulator/nvme_family/vt_vendor_reply.h"

#include <algorithm>

namespace ondrel::emulator {

namespace {

constexpr int DEVICE_INFO_SUB = 3;
constexpr int PIN_STATE_SUB = 11;
constexpr int GEOMETRY_SUB = 0;
constexpr int P4_DIES_SUB = 1;
// In bytes: word 1 of a page of 32-bit words begins at byte 4.
constexpr std::size_t PIN_WORD_OFFSET = 4;
constexpr std::size_t HEALTH_OFFSET = 4;

// Fills the fixed-size field without a terminator: a short version is followed by blanks, a long
// one is cut. Swapped, "ABCD" is stored as "BADC".
void put_firmware_version(vt::NVME_DEVICE_INFO& info, const std::string& version, bool word_swapped)
{
    std::fill(std::begin(info.FwVersion), std::end(info.FwVersion), static_cast<std::uint8_t>(' '));
    std::copy_n(version.begin(), std::min(version.size(), sizeof info.FwVersion), info.FwVersion);
    if (word_swapped) {
        // The bound i + 1 keeps the exchange inside the field; with an odd size the last byte
        // would stay where it is.
        for (std::size_t i = 0; i + 1 < sizeof info.FwVersion; i += 2) {
            std::swap(info.FwVersion[i], info.FwVersion[i + 1]);
        }
    }
}

// Widths of the product version, the model name and the serial number, equal to those of the
// matching fields in the NVMe identify record. Zero marks an unknown sub-command, which
// set_identity() refuses.
std::size_t identity_field_length(int sub)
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

// The field's text as the firmware keeps it: the first `length` bytes, trailing blanks and
// zeros removed.
std::string identity_text(const std::uint8_t* page, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(page), length);
    // The explicit length 2 is needed, as the literal alone would end at its zero and only blanks
    // would be removed. Blanks inside the text stay; a field of nothing but blanks and zeros gives
    // an empty string.
    const auto end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::uint16_t VtDrive::build_info(const NvmeVendorCall& call)
{
    // The version, the configuration and the mode live in the drive and not in content, so they
    // are handed over as they are at this moment.
    const VtRunningFirmware running{mode_, firmware_, configuration_, user_firmware_present_};
    return send(call, vt_build_info_image(content, running));
}

std::uint16_t VtDrive::device_info(const NvmeVendorCall& call)
{
    if (call.sub == PIN_STATE_SUB) {
        return send(call, page_with(PIN_WORD_OFFSET, content.vendor_pin));
    }
    if (call.sub != DEVICE_INFO_SUB) {
        return NVME_STATUS_INVALID_FIELD;
    }
    // Works on a copy: the version is filled in for this answer only, and content keeps what the
    // test put there.
    vt::NVME_DEVICE_INFO info = content.device_info;
    put_firmware_version(info, firmware_, content.firmware_word_swapped);
    return send_record(call, info);
}

std::uint16_t VtDrive::configuration_info(const NvmeVendorCall& call)
{
    if (call.sub == GEOMETRY_SUB) {
        vt::USER_DEVICE_INFO geometry = content.geometry;
        // Cleared first so that nothing of the test's own config_id shows behind a shorter
        // configuration. One that fills the field leaves no terminating zero.
        std::fill(std::begin(geometry.config_id), std::end(geometry.config_id), '\0');
        std::copy_n(configuration_.begin(), std::min(configuration_.size(), sizeof geometry.config_id),
                    geometry.config_id);
        return send_record(call, geometry);
    }
    if (call.sub == P4_DIES_SUB && generation().dies == vt::DieSource::reported) {
        std::vector<std::uint32_t> words(vt::P4_DIE_ANSWER_WORDS, 0);
        words[0] = static_cast<std::uint32_t>(content.p4_dies.size());
        // Word 0 is the count and words 1 and 2 stay zero; die 0 takes words 3 to 5, die 1 words 6
        // to 8. Dies that no longer fit are left out, while word 0 still counts them.
        for (std::size_t i = 0; i < content.p4_dies.size() && 3 * (i + 1) + 2 < words.size(); ++i) {
            words[3 * (i + 1)] = content.p4_dies[i].chn;
            words[3 * (i + 1) + 1] = content.p4_dies[i].dev;
            words[3 * (i + 1) + 2] = content.p4_dies[i].lun;
        }
        return send(call, reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * sizeof(std::uint32_t));
    }
    return NVME_STATUS_INVALID_FIELD;
}

std::uint16_t VtDrive::set_identity(const NvmeVendorCall& call)
{
    const std::size_t length = identity_field_length(call.sub);
    // The length check comes before the data is read: a write may be longer than its field, but
    // not shorter.
    if (!is_write(call) || length == 0 || call.length < length) {
        return NVME_STATUS_INVALID_FIELD;
    }
    // Keeps the whole page as it was sent, untrimmed, so tests can also check the bytes behind the
    // field. Refused writes leave no entry.
    history.identity_writes.emplace_back(call.sub, Bytes(call.data, call.data + call.length));
    const std::string text = identity_text(call.data, length);
    if (call.sub == 0) {
        product_version_ = text;
    } else if (call.sub == 1) {
        // user_model_ has to change as well, or the next enter() would bring the old name back.
        // model_ makes the new name current without a restart.
        user_model_ = text;
        model_ = text;
    } else {
        serial_ = text;
    }
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::health(const NvmeVendorCall& call)
{
    return send(call, page_with(HEALTH_OFFSET, content.health));
}

// The LBA counts pieces, not bytes. With 7000 characters and pieces of 3000 (given a buffer that
// holds them), LBA 0 and 1 bring 3000 each and LBA 2 the last 1000.
std::uint16_t VtDrive::console_log(const NvmeVendorCall& call)
{
    // At least one character, so that a higher LBA always moves on, and one less than the buffer,
    // so that the text is followed by a zero from the cleared record.
    const std::size_t piece =
        std::max<std::size_t>(1, std::min(content.console_piece, sizeof(vt::CONSOLE_LOG::buffer) - 1));
    const std::size_t first = static_cast<std::size_t>(call.lba) * piece;
    const std::size_t size = content.console_log.size();
    // The comparison comes first because size - first is unsigned and would wrap for an LBA behind
    // the end. Such a request gets an empty last piece, as does an empty log.
    const std::size_t taken = first < size ? std::min(piece, size - first) : 0;
    const bool last = first + taken >= size;
    vt::CONSOLE_LOG log{};
    // The last piece carries 0 or the end mark in place of its length, though its text is in the
    // buffer; a reader finds the end of that text by the zero behind it.
    log.bufferSize =
        last ? (content.console_end_mark ? vt::CONSOLE_LOG_END_MARK : 0) : static_cast<std::uint32_t>(taken);
    if (taken > 0) {
        std::copy_n(content.console_log.begin() + static_cast<std::ptrdiff_t>(first), taken, log.buffer);
    }
    return send_record(call, log);
}

}  // namespace ondrel::emulator
