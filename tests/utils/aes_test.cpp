/*
 * Checks the AES-256 block cipher three ways: against a published example, against OpenSSL on
 * random input, and through the lookup tables it is built from. The tests share no state, as each
 * builds its own cipher from a key. Hex strings and random bytes arrive as variable-length data,
 * so two small converters turn them into fixed blocks and back for comparison.
 */
#include "crypto_test_support.h"

#include "utils/aes.h"
#include "utils/aes_tables.h"

#include <gtest/gtest.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

Block block_from(const Bytes& bytes)
{
    return array_from<16>(bytes);
}

Bytes bytes_of(const Block& block)
{
    return Bytes(block.begin(), block.end());
}

}  // namespace

TEST(Aes, Fips197AppendixC3)
{
    const AES aes(array_from<32>(from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")));
    const Block plaintext = block_from(from_hex("00112233445566778899aabbccddeeff"));
    const Block ciphertext = block_from(from_hex("8ea2b7ca516745bfeafc49904b496089"));

    EXPECT_EQ(aes.encrypt(plaintext), ciphertext);
    EXPECT_EQ(aes.decrypt(ciphertext), plaintext);
}

TEST(Aes, ScheduleIsStoredRowWiseAndStartsWithTheKey)
{
    const AesKey256 key = random_array<32>();
    const AES aes(key);
    // Key bytes fill the schedule column by column, while the storage is indexed row first: key
    // byte 6 is expected at row 2, column 1.
    for (std::size_t i = 0; i < key.size(); ++i) {
        EXPECT_EQ(aes.expanded_key()[i % 4][i / 4], key[i]) << "schedule byte " << i;
    }
}

TEST(Aes, MatchesOpenSslOnRandomKeysAndBlocksBothWays)
{
    for (int round = 0; round < 200; ++round) {
        const AesKey256 key = random_array<32>();
        const Bytes plaintext = random_bytes(16);
        const AES aes(key);
        const Bytes expected = openssl_ecb(key, plaintext, true);

        ASSERT_EQ(bytes_of(aes.encrypt(block_from(plaintext))), expected) << "round " << round;
        ASSERT_EQ(bytes_of(aes.decrypt(block_from(expected))), plaintext) << "round " << round;
    }
}

TEST(AesTables, HoldTheStandardValues)
{
    using namespace aes_tables;
    EXPECT_EQ(s_box[0x00], 0x63);
    EXPECT_EQ(s_box[0x53], 0xed);
    EXPECT_EQ(s_box[0xff], 0x16);
    EXPECT_EQ(inverse_s_box[0x00], 0x52);
    for (unsigned x = 0; x < 256; ++x) {
        // Passing for all 256 values also proves that no two inputs share an S-box output.
        ASSERT_EQ(inverse_s_box[s_box[x]], x);
    }
    EXPECT_EQ(s_boxes[direction_index(+1)], &s_box);
    EXPECT_EQ(s_boxes[direction_index(-1)], &inverse_s_box);

    // Entry 0 is 0x8d because doubling it in the field gives 0x11a, which reduces by 0x11b to 1,
    // the value of entry 1.
    const Bytes rcon_start = from_hex("8d01020408102040801b366cd8ab4d9a");
    EXPECT_TRUE(std::equal(rcon_start.begin(), rcon_start.end(), rcon.begin()));

    // The worked products of FIPS-197 section 4.2.
    EXPECT_EQ(detail::gf_multiply(0x57, 0x83), 0xc1);
    EXPECT_EQ(detail::gf_multiply(0x57, 0x13), 0xfe);
    // Doubling 0x80 gives 0x100, which overflows the byte and is reduced by 0x11b to 0x1b.
    EXPECT_EQ(multiplication_by(2)[0x80], 0x1b);
    EXPECT_EQ(multiplication_by(3)[0x57], 0xf9);
    // Each inverse MixColumns factor undoes its forward row: 14*2 + 11*1 + 13*1 + 9*3 = 1 in GF(2^8).
    for (unsigned x = 0; x < 256; ++x) {
        const auto v = static_cast<std::uint8_t>(x);
        const auto mixed =
            static_cast<std::uint8_t>(multiplication_by(14)[multiplication_by(2)[v]] ^ multiplication_by(11)[v] ^
                                      multiplication_by(13)[v] ^ multiplication_by(9)[multiplication_by(3)[v]]);
        ASSERT_EQ(mixed, v) << "x = " << x;
    }
}
