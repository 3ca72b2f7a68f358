/*
 * Builds and reads back the images that virtual drives install. The header is the magic, two
 * 32-byte text fields and the image length, 76 bytes in all. Writer and readers share the offset
 * constants, so a layout change belongs there. The completeness check parses first, then compares
 * the number of bytes received with the length in the header.
 */
#include "emulator/firmware_image.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {
constexpr char MAGIC[8] = {'V', 'F', 'W', 'I', 'M', 'G', '0', '1'};
constexpr std::size_t FIELD = 32;
constexpr std::size_t LENGTH_AT = sizeof MAGIC + 2 * FIELD;  // 32 bits, little-endian
constexpr std::size_t HEADER = LENGTH_AT + 4;

void put_field(std::uint8_t* at, const std::string& text)
{
    std::memcpy(at, text.data(), std::min(FIELD, text.size()));
}

std::string get_field(const std::uint8_t* at)
{
    // Text shorter than 32 bytes ends at its first zero; text that fills the field has no
    // terminator and is read whole.
    const auto* end = std::find(at, at + FIELD, 0);
    return std::string(at, end);
}
}  // namespace

std::vector<std::uint8_t> make_firmware_image(const FirmwareImageInfo& info, std::size_t size)
{
    std::vector<std::uint8_t> image(std::max(size, HEADER));
    for (std::size_t i = HEADER; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    std::fill(image.begin(), image.begin() + HEADER, 0);
    std::memcpy(image.data(), MAGIC, sizeof MAGIC);
    put_field(image.data() + sizeof MAGIC, info.firmware_version);
    put_field(image.data() + sizeof MAGIC + FIELD, info.configuration);
    const auto length = static_cast<std::uint32_t>(image.size());
    // Shifting fixes the byte order whatever the host uses: 4096 is stored as 00 10 00 00.
    for (std::size_t byte = 0; byte < 4; ++byte) {
        image[LENGTH_AT + byte] = static_cast<std::uint8_t>(length >> (8 * byte));
    }
    return image;
}

std::optional<FirmwareImageInfo> parse_firmware_image(const std::vector<std::uint8_t>& image)
{
    if (image.size() < HEADER || std::memcmp(image.data(), MAGIC, sizeof MAGIC) != 0) {
        return std::nullopt;
    }
    return FirmwareImageInfo{get_field(image.data() + sizeof MAGIC), get_field(image.data() + sizeof MAGIC + FIELD)};
}

bool is_complete_firmware_image(const std::vector<std::uint8_t>& received)
{
    if (!parse_firmware_image(received)) {
        return false;
    }
    // The successful parse proves at least 76 bytes, so offsets 72 to 75 exist.
    std::uint32_t length = 0;
    for (std::size_t byte = 0; byte < 4; ++byte) {
        length |= static_cast<std::uint32_t>(received[LENGTH_AT + byte]) << (8 * byte);
    }
    return received.size() >= length;
}

}  // namespace ondrel::emulator
