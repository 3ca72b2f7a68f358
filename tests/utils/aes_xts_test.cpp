/*
 * Checks XTS mode over AES-256 against a published ciphertext, OpenSSL and, for a key OpenSSL will
 * not take, a result assembled by hand from single-block ECB runs. Each cipher object is built
 * from a double-length key and a starting tweak, then used for whole data units in both
 * directions. Lengths that are not a multiple of 16 are covered as well, and anything below one
 * block must be refused.
 */
#include "crypto_test_support.h"

#include "utils/aes_xts.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// IEEE 1619-2007 XTS-AES-256 vectors 10 to 14 share these keys and this plaintext.
XtsKey ieee_key()
{
    return array_from<64>(
        from_hex("2718281828459045235360287471352662497757247093699959574966967627"
                 "3141592653589793238462643383279502884197169399375105820974944592"));
}

Bytes ieee_plaintext()
{
    Bytes plaintext(512);
    // The cast wraps at 256, so the 512 bytes are 00 to ff twice over.
    for (std::size_t i = 0; i < plaintext.size(); ++i) {
        plaintext[i] = static_cast<std::uint8_t>(i);
    }
    return plaintext;
}

// The data-unit number as 16 little-endian bytes.
XtsTweak data_unit(std::uint64_t number)
{
    XtsTweak tweak{};
    // A 64-bit number fills only the low 8 bytes and the rest stay zero: 0xffff becomes ff ff
    // followed by fourteen zero bytes.
    for (std::size_t i = 0; i < 8; ++i) {
        tweak[i] = static_cast<std::uint8_t>(number >> (8 * i));
    }
    return tweak;
}

}  // namespace

TEST(XtsAes, IeeeVector10)
{
    const Bytes ciphertext = from_hex(
        "1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b"
        "5d31e276f8fe4a8d66b317f9ac683f44680a86ac35adfc3345befecb4bb188fd"
        "5776926c49a3095eb108fd1098baec70aaa66999a72a82f27d848b21d4a741b0"
        "c5cd4d5fff9dac89aeba122961d03a757123e9870f8acf1000020887891429ca"
        "2a3e7a7d7df7b10355165c8b9a6d0a7de8b062c4500dc4cd120c0f7418dae3d0"
        "b5781c34803fa75421c790dfe1de1834f280d7667b327f6c8cd7557e12ac3a0f"
        "93ec05c52e0493ef31a12d3d9260f79a289d6a379bc70c50841473d1a8cc81ec"
        "583e9645e07b8d9670655ba5bbcfecc6dc3966380ad8fecb17b6ba02469a020a"
        "84e18e8f84252070c13e9f1f289be54fbc481457778f616015e1327a02b140f1"
        "505eb309326d68378f8374595c849d84f4c333ec4423885143cb47bd71c5edae"
        "9be69a2ffeceb1bec9de244fbe15992b11b77c040f12bd8f6a975a44a0f90c29"
        "a9abc3d4d893927284c58754cce294529f8614dcd2aba991925fedc4ae74ffac"
        "6e333b93eb4aff0479da9a410e4450e0dd7ae4c6e2910900575da401fc07059f"
        "645e8b7e9bfdef33943054ff84011493c27b3429eaedb4ed5376441a77ed4385"
        "1ad77f16f541dfd269d50d6a5f14fb0aab1cbb4c1550be97f7ab4066193c4caa"
        "773dad38014bd2092fa755c824bb5e54c4f36ffda9fcea70b9c6e693e148c151");
    const XTSAES xts(ieee_key(), data_unit(0xff));

    EXPECT_EQ(xts.encrypt(ieee_plaintext()), ciphertext);
    EXPECT_EQ(xts.decrypt(ciphertext), ieee_plaintext());
}

TEST(XtsAes, IeeeVectors11To14AgainstOpenSsl)
{
    // Each number is one byte wider than the last, from two bytes to five, so a tweak that was cut
    // to 32 bits would show in the last one.
    for (const std::uint64_t unit : {0xffffULL, 0xffffffULL, 0xffffffffULL, 0xffffffffffULL}) {
        const XTSAES xts(ieee_key(), data_unit(unit));
        const Bytes expected = openssl_xts(ieee_key(), data_unit(unit), ieee_plaintext(), true);
        EXPECT_EQ(xts.encrypt(ieee_plaintext()), expected) << std::hex << "data unit " << unit;
        EXPECT_EQ(xts.decrypt(expected), ieee_plaintext()) << std::hex << "data unit " << unit;
    }
}

TEST(XtsAes, SplitKeyConstructorMeansKey1ThenKey2)
{
    const XtsKey key = random_array<64>();
    const XtsTweak tweak = random_array<16>();
    // 100 bytes are six whole blocks and 4 bytes over, so both objects must also agree on the
    // partial block at the end.
    const Bytes data = random_bytes(100);
    const XTSAES joined(key, tweak);
    // Swapping the halves would still give a cipher that round-trips, so only the comparison with
    // the joined key pins down which half comes first.
    const XTSAES split(array_from<32>(Bytes(key.begin(), key.begin() + 32)),
                       array_from<32>(Bytes(key.begin() + 32, key.end())), tweak);
    EXPECT_EQ(split.encrypt(data), joined.encrypt(data));
}

TEST(XtsAes, MatchesOpenSslOnRandomDataUnitsBothWays)
{
    // The fixed lengths sit on and around block boundaries. 16, 32, 48 and 4096 are whole blocks,
    // while 17 and 31 leave the shortest and longest possible tail, which XTS handles by
    // ciphertext stealing from the block before it.
    std::vector<std::size_t> lengths = {16, 17, 31, 32, 33, 47, 48, 4095, 4096, 4097, 5000};
    std::uniform_int_distribution<std::size_t> any_length(16, 5000);
    for (int i = 0; i < 150; ++i) {
        lengths.push_back(any_length(random_engine()));
    }
    for (const std::size_t length : lengths) {
        const XtsKey key = random_array<64>();
        const XtsTweak tweak = random_array<16>();
        const Bytes plaintext = random_bytes(length);
        const XTSAES xts(key, tweak);

        const Bytes ciphertext = xts.encrypt(plaintext);
        ASSERT_EQ(ciphertext, openssl_xts(key, tweak, plaintext, true)) << "length " << length;
        ASSERT_EQ(xts.decrypt(ciphertext), plaintext) << "length " << length;
        // Random bytes that our own encryption did not produce give decryption an independent
        // check against OpenSSL. A round trip alone would pass if both directions shared the same
        // mistake.
        const Bytes foreign = random_bytes(length);
        ASSERT_EQ(xts.decrypt(foreign), openssl_xts(key, tweak, foreign, false)) << "length " << length;
    }
}

TEST(XtsAes, EveryCallStartsFromTheInitialTweak)
{
    const XTSAES xts(random_array<64>(), random_array<16>());
    // The tweak moves on from block to block within a call. If that progress were kept in the
    // object, the second call would start 256 blocks further on and give a different ciphertext.
    const Bytes challenge = random_bytes(4096);
    const Bytes first = xts.encrypt(challenge);
    EXPECT_EQ(xts.encrypt(challenge), first);
    EXPECT_EQ(first.size(), 4096U);
}

TEST(XtsAes, IdenticalKeyHalvesStillFollowTheStandard)
{
    // OpenSSL refuses equal halves, so the one-block case is checked against its definition:
    // C = AES(Key1, P xor T) xor T with T = AES(Key2, tweak).
    const AesKey256 half = random_array<32>();
    XtsKey key{};
    std::copy(half.begin(), half.end(), key.begin());
    std::copy(half.begin(), half.end(), key.begin() + 32);
    const XtsTweak tweak = random_array<16>();
    const Bytes plaintext = random_bytes(16);

    // T comes from encrypting the tweak with Key2, which here equals Key1, so the same half serves
    // for both ECB runs.
    const Bytes t = openssl_ecb(half, Bytes(tweak.begin(), tweak.end()), true);
    Bytes masked(16);
    for (std::size_t i = 0; i < 16; ++i)
        masked[i] = static_cast<std::uint8_t>(plaintext[i] ^ t[i]);
    Bytes expected = openssl_ecb(half, masked, true);
    // The same T is applied before and after the block encryption; with one block there is no
    // further tweak to derive.
    for (std::size_t i = 0; i < 16; ++i)
        expected[i] = static_cast<std::uint8_t>(expected[i] ^ t[i]);

    const XTSAES xts(key, tweak);
    EXPECT_EQ(xts.encrypt(plaintext), expected);
    // No reference is at hand for several blocks under equal halves, so this part checks only the
    // round trip. 1000 bytes are 62 blocks and 8 bytes over, which takes in the partial tail too.
    const Bytes longer = random_bytes(1000);
    EXPECT_EQ(xts.decrypt(xts.encrypt(longer)), longer);
}

TEST(XtsAes, RefusesInputsShorterThanOneBlock)
{
    const XTSAES xts(random_array<64>(), random_array<16>());
    // Ciphertext stealing needs one whole block to borrow from, so 15 is the longest length that
    // must fail. Empty input is refused as well and does not give an empty result.
    for (const std::size_t length : {0, 1, 15}) {
        EXPECT_THROW(xts.encrypt(Bytes(length)), std::invalid_argument) << "length " << length;
        EXPECT_THROW(xts.decrypt(Bytes(length)), std::invalid_argument) << "length " << length;
    }
}
