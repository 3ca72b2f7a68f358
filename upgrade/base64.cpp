#include "upgrade/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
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
    std::size_t index = 0;
    for (; index < text.size(); ++index) {
        const std::uint8_t code = TABLE[static_cast<unsigned char>(text[index])];
        if (code < 64) {
            ++census.symbols;
        } else if (code == PAD) {
            break;
        }
    }
    for (; index < text.size(); ++index) {
        const std::uint8_t code = TABLE[static_cast<unsigned char>(text[index])];
        if (code == PAD) {
            ++census.padding;
        } else if (code != SKIP) {
            throw base64_error("invalid base64: data after the padding");
        }
    }
    const std::size_t tail = census.symbols % 4;
    const std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (tail == 1 || census.padding != expected_padding) {
        throw base64_error("invalid base64: incorrect padding");
    }
    return census;
}

// The value of a character at place `place` (0 to 3) of a group of four, already at its place
// in the group's 24 bits; NOT_IN_GROUP for a character outside the alphabet.
constexpr std::uint32_t NOT_IN_GROUP = 1U << 24;

constexpr std::array<std::uint32_t, 256> make_placed_table(unsigned place)
{
    std::array<std::uint32_t, 256> placed{};
    for (std::size_t character = 0; character < placed.size(); ++character) {
        const std::uint8_t code = TABLE[character];
        placed[character] = code < 64 ? std::uint32_t{code} << (6 * (3 - place)) : NOT_IN_GROUP;
    }
    return placed;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> PLACED = {make_placed_table(0), make_placed_table(1),
                                                                  make_placed_table(2), make_placed_table(3)};

// The 24 bits of four characters, or a value with NOT_IN_GROUP set when one of them is outside
// the alphabet.
std::uint32_t group_bits(const unsigned char* in)
{
    return PLACED[0][in[0]] | PLACED[1][in[1]] | PLACED[2][in[2]] | PLACED[3][in[3]];
}

void store_group(std::uint32_t bits, std::uint8_t* out)
{
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits);
}

// Decodes the whole groups of four alphabet characters at the start of the `size` characters
// at `in` into `out`, moving it past them; the number of characters taken (whole groups only,
// up to the first group that holds another character).
std::size_t take_plain_groups(const unsigned char* in, std::size_t size, std::uint8_t*& out)
{
    std::size_t index = 0;
    for (; index + 4 <= size; index += 4, out += 3) {
        const std::uint32_t bits = group_bits(in + index);
        if ((bits & NOT_IN_GROUP) != 0) {
            break;
        }
        store_group(bits, out);
    }
    return index;
}

// Decodes the alphabet characters of `text` into `out`, which has room for exactly what they
// hold. Whole groups of four alphabet characters go at once; skipped characters and the last
// group are taken one character at a time.
void decode_symbols(std::string_view text, std::uint8_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t index = 0; index < size;) {
        if (filled == 0) {
            const std::size_t taken = take_plain_groups(in + index, size - index, out);
            index += taken;
            if (taken != 0) {
                continue;
            }
        }
        const std::uint8_t code = TABLE[in[index++]];
        if (code >= 64) {
            continue;
        }
        group = group << 6 | code;
        if (++filled == 4) {
            store_group(group, out);
            out += 3;
            group = 0;
            filled = 0;
        }
    }
    if (filled == 3) {
        *out++ = static_cast<std::uint8_t>(group >> 10);
        *out = static_cast<std::uint8_t>(group >> 2);
    } else if (filled == 2) {
        *out = static_cast<std::uint8_t>(group >> 4);
    }
}

std::size_t symbols_in(std::string_view text)
{
    std::size_t symbols = 0;
    for (const char c : text)
        symbols += TABLE[static_cast<unsigned char>(c)] < 64 ? 1 : 0;
    return symbols;
}

// The bytes that `symbols` alphabet characters hold.
std::size_t decoded_size(std::size_t symbols)
{
    return symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
}

// Counts first, then decodes: any text.
Bytes decode_counted(std::string_view text, std::size_t max_size)
{
    const Census census = take_census(text);
    const std::size_t size = decoded_size(census.symbols);
    if (size > max_size) {
        throw base64_error("the image of " + std::to_string(size) + " bytes is larger than the " +
                           std::to_string(max_size) + " bytes any drive takes");
    }
    Bytes out(size);
    decode_symbols(text, out.data());
    return out;
}

// Decoding in one pass when the text is nothing but whole groups of alphabet characters before
// its last group of four (images as packages hold them); none when it is not, or when its size
// could exceed `max_size` before skipped characters are counted.
std::optional<Bytes> decode_plain_text(std::string_view text, std::size_t max_size)
{
    if (text.size() < 4 || text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::string_view body = text.substr(0, text.size() - 4);
    const std::size_t body_size = body.size() / 4 * 3;
    if (body_size + 3 > max_size) {
        return std::nullopt;
    }
    Bytes out(body_size + 3);
    std::uint8_t* end = out.data();
    if (take_plain_groups(reinterpret_cast<const unsigned char*>(body.data()), body.size(), end) != body.size()) {
        return std::nullopt;
    }
    // Everything before the last group is plain, so the text is right exactly when the last
    // group is right on its own.
    const Bytes last = decode_counted(text.substr(body.size()), SIZE_MAX);
    std::copy(last.begin(), last.end(), out.begin() + static_cast<std::ptrdiff_t>(body_size));
    out.resize(body_size + last.size());
    return out;
}

}  // namespace

void decode_base64_in_pieces(std::string_view text, std::size_t piece_bytes,
                             const std::function<void(const std::uint8_t*, std::size_t)>& take)
{
    take_census(text);
    const std::size_t slice_chars = std::max<std::size_t>(piece_bytes / 3, 1) * 4;
    Bytes out;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = std::min(text.size(), begin + slice_chars);
        std::size_t symbols = symbols_in(text.substr(begin, end - begin));
        // A slice ends after a whole group, so that the next one starts a group of its own.
        for (; symbols % 4 != 0 && end < text.size(); ++end)
            symbols += TABLE[static_cast<unsigned char>(text[end])] < 64 ? 1 : 0;
        out.resize(decoded_size(symbols));
        decode_symbols(text.substr(begin, end - begin), out.data());
        if (!out.empty())
            take(out.data(), out.size());
        begin = end;
    }
}

Bytes decode_base64(std::string_view text, std::size_t max_size)
{
    if (std::optional<Bytes> decoded = decode_plain_text(text, max_size)) {
        return std::move(*decoded);
    }
    return decode_counted(text, max_size);
}

std::string encode_base64(const Bytes& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= data.size(); index += 3) {
        const std::uint32_t group =
            std::uint32_t{data[index]} << 16 | std::uint32_t{data[index + 1]} << 8 | data[index + 2];
        out += ALPHABET[group >> 18];
        out += ALPHABET[group >> 12 & 63];
        out += ALPHABET[group >> 6 & 63];
        out += ALPHABET[group & 63];
    }
    const std::size_t rest = data.size() - index;
    if (rest != 0) {
        const std::uint32_t group =
            std::uint32_t{data[index]} << 16 | (rest == 2 ? std::uint32_t{data[index + 1]} << 8 : 0);
        out += ALPHABET[group >> 18];
        out += ALPHABET[group >> 12 & 63];
        out += rest == 2 ? ALPHABET[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace ondrel
