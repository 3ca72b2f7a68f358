#include "upgrade/base64.h"

#include <array>
#include <string>

namespace ondrel {

namespace {

constexpr std::uint8_t SKIP = 0xFF;
constexpr std::uint8_t PAD = 0xFE;
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_table()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = SKIP;
    }
    for (std::uint8_t index = 0; index < 64; ++index) {
        table[static_cast<unsigned char>(ALPHABET[index])] = index;
    }
    table[static_cast<unsigned char>('=')] = PAD;
    return table;
}

constexpr std::array<std::uint8_t, 256> TABLE = make_table();

struct Census {
    std::size_t symbols = 0;  // alphabet characters
    std::size_t padding = 0;  // "=" after the last alphabet character
};

// Counts what the text holds and checks that nothing but skipped characters follows the padding.
Census take_census(std::string_view text)
{
    Census census;
    for (const char character : text) {
        const std::uint8_t code = TABLE[static_cast<unsigned char>(character)];
        if (code == PAD) {
            ++census.padding;
        } else if (code != SKIP) {
            if (census.padding != 0) {
                throw base64_error("invalid base64: data after the padding");
            }
            ++census.symbols;
        }
    }
    const std::size_t tail = census.symbols % 4;
    const std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (tail == 1 || census.padding != expected_padding) {
        throw base64_error("invalid base64: incorrect padding");
    }
    return census;
}

}  // namespace

Bytes decode_base64(std::string_view text, std::size_t max_size)
{
    const Census census = take_census(text);
    const std::size_t size = census.symbols / 4 * 3 + (census.symbols % 4 == 0 ? 0 : census.symbols % 4 - 1);
    if (size > max_size) {
        throw base64_error("the image of " + std::to_string(size) + " bytes is larger than the " +
                           std::to_string(max_size) + " bytes any drive takes");
    }
    Bytes out(size);
    std::uint8_t* cursor = out.data();
    std::uint32_t group = 0;
    int filled = 0;
    for (const char character : text) {
        const std::uint8_t code = TABLE[static_cast<unsigned char>(character)];
        if (code >= 64) {
            continue;
        }
        group = group << 6 | code;
        if (++filled == 4) {
            *cursor++ = static_cast<std::uint8_t>(group >> 16);
            *cursor++ = static_cast<std::uint8_t>(group >> 8);
            *cursor++ = static_cast<std::uint8_t>(group);
            group = 0;
            filled = 0;
        }
    }
    if (filled == 3) {
        *cursor++ = static_cast<std::uint8_t>(group >> 10);
        *cursor++ = static_cast<std::uint8_t>(group >> 2);
    } else if (filled == 2) {
        *cursor++ = static_cast<std::uint8_t>(group >> 4);
    }
    return out;
}

std::string encode_base64(const Bytes& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= data.size(); index += 3) {
        const std::uint32_t group = std::uint32_t{data[index]} << 16 | std::uint32_t{data[index + 1]} << 8 | data[index + 2];
        out += ALPHABET[group >> 18];
        out += ALPHABET[group >> 12 & 63];
        out += ALPHABET[group >> 6 & 63];
        out += ALPHABET[group & 63];
    }
    const std::size_t rest = data.size() - index;
    if (rest != 0) {
        const std::uint32_t group = std::uint32_t{data[index]} << 16 | (rest == 2 ? std::uint32_t{data[index + 1]} << 8 : 0);
        out += ALPHABET[group >> 18];
        out += ALPHABET[group >> 12 & 63];
        out += rest == 2 ? ALPHABET[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace ondrel
