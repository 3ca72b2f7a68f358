#include "disk/standard/nvme_base.h"

#include "disk/disk_cmd.h"
#include "disk/standard/text_decoding.h"
#include "utils/hex.h"
#include "utils/uint128.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace ondrel {

namespace {
std::string upper_hex(const std::uint8_t* bytes, std::size_t count)
{
    std::string text = to_hex(Bytes(bytes, bytes + count));
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string decimal_gigabytes(std::uint64_t blocks, unsigned block_shift)
{
    // nsze × 2^LBADS can pass 64 bits for absurd values: compute in 128 bits.
    const uint128 bytes = static_cast<uint128>(blocks) << block_shift;
    return std::to_string(static_cast<std::uint64_t>(bytes / 1000000000u));
}
}  // namespace

Record NvmeBase::read_identify()
{
    NVME_ID_CTRL controller{};
    driver_.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, controller, NVME_FLAGS_DATA_IN);
    Record identify;
    identify.set("serial number", nvme_text_field(controller.sn, sizeof controller.sn));
    identify.set("product version", nvme_text_field(controller.fr, sizeof controller.fr));
    identify.set("model name", nvme_text_field(controller.mn, sizeof controller.mn, true));
    identify.set("support vpd", (controller.oacs >> 6) & 1);
    std::string capacity, eui64, nguid;
    try {
        std::tie(capacity, eui64, nguid) = read_namespace_identify();
    } catch (const std::exception&) {
        capacity.clear();
        eui64.clear();
        nguid.clear();
    }
    identify.set("CAPACITY", capacity);
    identify.set("eui64", eui64);
    identify.set("nguid", nguid);
    return identify;
}

std::tuple<std::string, std::string, std::string> NvmeBase::read_namespace_identify()
{
    NVME_ID_NAMESPACE space{};
    driver_.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, space, NVME_FLAGS_NAMESPACE);
    // The format in use is the one flbas selects (bits 3:0), within the nlbaf + 1 supported ones.
    const unsigned in_use = space.flbas & 0x0F;
    if (in_use > space.nlbaf) {
        throw std::out_of_range("formatted LBA size index " + std::to_string(in_use) + " beyond the " +
                                std::to_string(space.nlbaf + 1) + " supported LBA formats");
    }
    const unsigned lbads = (space.lbaf[in_use] >> 16) & 0xFF;
    if (lbads >= 64) {
        throw std::out_of_range("LBA data size 2^" + std::to_string(lbads) + " is not a block size");
    }
    return {decimal_gigabytes(space.nsze, lbads), upper_hex(space.eui64, sizeof space.eui64),
            upper_hex(space.nguid, sizeof space.nguid)};
}

NVME_STANDARD_SMART_STRUCT NvmeBase::read_smart()
{
    NVME_STANDARD_SMART_STRUCT smart{};
    driver_.pass_through(NVME_SMART, 0, 2, smart, NVME_FLAGS_DATA_IN);
    return smart;
}

void NvmeBase::read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data)
{
    driver_.pass_through(NVME_VENDOR_COMMAND, vendor_feature(cmd, subcmd), lba, data, NVME_FLAGS_DATA_IN);
}

void NvmeBase::write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data, ATA_TASKFILE* /*taskfile*/)
{
    driver_.pass_through(NVME_VENDOR_COMMAND, vendor_feature(cmd, subcmd), lba, data, NVME_FLAGS_DATA_OUT);
}

void NvmeBase::ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* /*taskfile*/)
{
    driver_.pass_through(NVME_VENDOR_COMMAND, vendor_feature(cmd, subcmd), lba, Buffer(), NVME_FLAGS_DATA_NONE);
}

void NvmeBase::download_microcode(const Bytes& file, const std::string& version)
{
    // The header is built first: a version that cannot be stored fails before the drive
    // received anything, instead of after the whole image went out.
    OpalBinHeader header = get_product_version(version);

    // Whole chunks go out of the image itself (a data-out transfer only reads its buffer); the
    // last, short one from a zero-padded copy. The chunks and the header go as one series, which
    // stops at the first chunk that fails.
    std::uint64_t offset = 0;  // in dwords
    std::array<std::uint8_t, TRANSFER_UNIT> last_chunk{};
    std::vector<std::pair<std::uint64_t, Buffer>> pieces;
    pieces.reserve(file.size() / TRANSFER_UNIT + 2);
    for (std::size_t sent = 0; sent < file.size(); sent += TRANSFER_UNIT) {
        const std::size_t length = std::min(TRANSFER_UNIT, file.size() - sent);
        Buffer chunk(const_cast<std::uint8_t*>(file.data() + sent), TRANSFER_UNIT);
        if (length < TRANSFER_UNIT) {
            std::memcpy(last_chunk.data(), file.data() + sent, length);
            chunk = Buffer(last_chunk.data(), last_chunk.size());
        }
        pieces.emplace_back(offset << 8 | (TRANSFER_UNIT / 512) >> 8, chunk);
        offset += TRANSFER_UNIT / 4;
    }
    pieces.emplace_back(offset << 8, Buffer(header));
    driver_.pass_through_pieces(NVME_DOWNLOAD_MICROCODE, 3, pieces, NVME_FLAGS_DATA_OUT);
    driver_.pass_through(NVME_DOWNLOAD_MICROCODE_END, 3, 0, Buffer(), NVME_FLAGS_DATA_NONE);
}

OpalBinHeader NvmeBase::get_product_version(const std::string& version)
{
    if (version.size() > sizeof(OpalBinHeader::productVersion)) {
        throw product_version_error("product version '" + version + "' is longer than 8 bytes");
    }
    OpalBinHeader header{};
    header.magicNumber = OPAL_BIN_HEADER_MAGIC;
    header.headerSize = OPAL_BIN_HEADER_SIZE;
    header.headerVersion = 0;
    std::memcpy(header.productVersion, version.data(), version.size());
    return header;
}

}  // namespace ondrel
