/*
 * Encrypts or decrypts one buffer block by block, XORing a 16-byte tweak before and after each AES
 * call and doubling that tweak between blocks. Both public calls share one loop and differ only in
 * a direction sign. An incomplete last block is handled together with the full block before it.
 * The work is done on a copy of the stored tweak, so a call leaves the object unchanged.
 */
#include "utils/aes_xts.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;

AesKey256 key_half(const XtsKey& key, std::size_t first)
{
    AesKey256 half{};
    std::copy_n(key.begin() + static_cast<std::ptrdiff_t>(first), half.size(), half.begin());
    return half;
}

Block block_at(const Bytes& data, std::size_t offset)
{
    Block block{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), block_size, block.begin());
    return block;
}

void put_block(Bytes& data, std::size_t offset, const Block& block)
{
    std::copy(block.begin(), block.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

XTSAES::XTSAES(const XtsKey& key, const XtsTweak& tweak) : XTSAES(key_half(key, 0), key_half(key, 32), tweak) {}

// The cipher for the tweak key is a temporary, since later calls need only the encrypted tweak.
XTSAES::XTSAES(const AesKey256& data_key, const AesKey256& tweak_key, const XtsTweak& tweak)
    : aes_(data_key), tweak_(AES(tweak_key).encrypt(tweak))
{}

Bytes XTSAES::encrypt(const Bytes& plaintext) const
{
    return _process_data(plaintext, +1);
}

Bytes XTSAES::decrypt(const Bytes& ciphertext) const
{
    return _process_data(ciphertext, -1);
}

Bytes XTSAES::_process_data(const Bytes& input, int direction) const
{
    if (input.size() < block_size) {
        throw std::invalid_argument("an XTS data unit needs at least 16 bytes, got " + std::to_string(input.size()));
    }
    const std::size_t full_blocks = input.size() / block_size;
    const std::size_t tail = input.size() % block_size;
    // With a tail, the last full block is held back for the stealing step: 40 bytes are 2 full
    // blocks and a tail of 8, so the loop handles block 0 only.
    const std::size_t plain_blocks = tail == 0 ? full_blocks : full_blocks - 1;

    Bytes output(input.size());
    Block tweak = tweak_;
    for (std::size_t index = 0; index < plain_blocks; ++index) {
        put_block(output, index * block_size, _process_block(block_at(input, index * block_size), tweak, direction));
        tweak = _calculate_next_tweak(tweak);
    }
    if (tail == 0) {
        return output;
    }

    // Ciphertext stealing over the last full block (m-1) and the partial block (m).
    const std::size_t last_full = plain_blocks * block_size;
    const std::size_t partial = last_full + block_size;
    const Block next_tweak = _calculate_next_tweak(tweak);
    // Encryption makes the last full output block in its second pass, under the later tweak.
    // Decryption undoes that pass first, so it takes the two tweaks in reverse order.
    const Block& first_tweak = direction > 0 ? tweak : next_tweak;
    const Block& second_tweak = direction > 0 ? next_tweak : tweak;

    Block stolen = _process_block(block_at(input, last_full), first_tweak, direction);
    // The copy out must come before the overwrite below. With a tail of 8, bytes 0-7 become the
    // short end of the output and are then replaced by the input's last 8 bytes, while bytes 8-15
    // stay to fill up the block.
    std::copy_n(stolen.begin(), tail, output.begin() + static_cast<std::ptrdiff_t>(partial));
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(partial), tail, stolen.begin());
    put_block(output, last_full, _process_block(stolen, second_tweak, direction));
    return output;
}

Block XTSAES::_process_block(const Block& block, const Block& tweak, int direction) const
{
    Block masked{};
    for (std::size_t i = 0; i < block_size; ++i) {
        masked[i] = static_cast<std::uint8_t>(block[i] ^ tweak[i]);
    }
    Block result = direction > 0 ? aes_.encrypt(masked) : aes_.decrypt(masked);
    for (std::size_t i = 0; i < block_size; ++i) {
        result[i] = static_cast<std::uint8_t>(result[i] ^ tweak[i]);
    }
    return result;
}

// Multiplication by alpha in GF(2^128), little-endian byte order.
Block XTSAES::_calculate_next_tweak(const Block& tweak)
{
    Block next{};
    unsigned carry = 0;
    for (std::size_t i = 0; i < block_size; ++i) {
        // The top bit of each byte moves into the next one: 0x80 in byte 0 becomes 0x00 there and
        // adds 1 to byte 1.
        next[i] = static_cast<std::uint8_t>((static_cast<unsigned>(tweak[i]) << 1U) | carry);
        carry = static_cast<unsigned>(tweak[i]) >> 7U;
    }
    // A bit shifted out of byte 15 is folded back into byte 0, so the value stays 16 bytes long.
    if (carry != 0) {
        next[0] = static_cast<std::uint8_t>(next[0] ^ 0x87U);
    }
    return next;
}

}  // namespace ondrel
