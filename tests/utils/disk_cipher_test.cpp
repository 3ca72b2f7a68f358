/*
 * Follows a record through the sealed file format: JSON text is padded with blanks to whole
 * blocks, encrypted block by block, written to disk, then read back and parsed. The lower steps
 * are tested first, with the block cipher and OpenSSL as references, and the later tests build on
 * them. Failures while opening must arrive as one exception type whose message tells the cause.
 */
#include "crypto_test_support.h"

#include "utils/aes.h"
#include "utils/disk_cipher.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ondrel;
using namespace ondrel::test;

TEST(Pad, AddsOneToSixteenBlanksUpToABlockBoundary)
{
    struct Case {
        std::size_t length;
        std::size_t padded;
    };
    // A text that already ends on a boundary gains a whole extra block, so 16 becomes 32 and even
    // an empty text becomes 16 blanks.
    for (const Case c :
         {Case{0, 16}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{31, 32}, Case{32, 48}}) {
        const std::string text(c.length, 'x');
        const std::string padded = pad(text);
        EXPECT_EQ(padded.size(), c.padded) << "length " << c.length;
        EXPECT_EQ(padded.substr(0, c.length), text);
        // Searching from the end of the original text finds nothing when only blanks were added.
        EXPECT_EQ(padded.find_first_not_of(' ', c.length), std::string::npos) << "length " << c.length;
    }
    // The JSON text is exactly 16 characters long, hence the full block of blanks.
    EXPECT_EQ(pad(R"({"a":"12345678"})"), std::string(R"({"a":"12345678"})") + std::string(16, ' '));
}

TEST(EncryptData, SealsEachBlockOnItsOwnLikeTheOwnAes)
{
    const AesKey256 key = random_array<32>();
    const std::string text = pad(R"({"package type":"upgrade","version":"1.0.0"})");
    const Bytes sealed = encrypt_data(text, key);

    ASSERT_EQ(sealed.size(), text.size());
    const AES reference(key);
    // Every block is compared with a separate encryption of the same 16 bytes. Chaining or a
    // per-block offset would break the match from the second block on.
    for (std::size_t offset = 0; offset < text.size(); offset += 16) {
        Block plain{};
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), 16, plain.begin());
        const Block expected = reference.encrypt(plain);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sealed.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "block at " << offset;
    }
    // Decryption leaves the blanks in place, which does no harm to a JSON parser because it skips
    // trailing white space.
    EXPECT_EQ(to_text(decrypt_data(sealed, key)), text) << "trailing blanks are kept";
}

TEST(EncryptData, RefusesPartialBlocks)
{
    const AesKey256 key = random_array<32>();
    EXPECT_THROW(encrypt_data("not padded", key), std::invalid_argument);
    EXPECT_THROW(decrypt_data(Bytes(17), key), std::invalid_argument);
}

TEST(SealedRecord, OpensToTheSameRecordInKeyOrderWithNonAsciiEscaped)
{
    const AesKey256 key = random_array<32>();
    nlohmann::ordered_json record;
    record["serial number"] = "SN-01";
    record["analyzed tool"] = "Tool - 1.0";
    record["info"] = {{"error", 0}, {"info", "Größe"}};

    const Bytes sealed = seal_record(record, key);
    const std::string opened = to_text(decrypt_data(sealed, key));
    EXPECT_NE(opened.find(R"(Gr\u00f6\u00dfe)"), std::string::npos) << opened;
    // Where char is signed, the bytes of raw UTF-8 are negative and fail the first comparison; the
    // second rules out 0x7f and, where char is unsigned, the same UTF-8 bytes.
    EXPECT_TRUE(std::all_of(opened.begin(), opened.end(), [](char c) { return c > 0 && c < 0x7f; }));

    const auto reopened = open_sealed_json(sealed, key);
    EXPECT_EQ(reopened, record);
    // Sorted keys would put "analyzed tool" first, so this shows that insertion order survives
    // sealing and opening.
    EXPECT_EQ(reopened.begin().key(), "serial number");
}

TEST(SealedRecord, PackageWithBlanksUpToTheBoundaryParses)
{
    const AesKey256 key = random_array<32>();
    const std::string json = R"({"version":"1.10.0","package type":"upgrade","files":[]})";
    // Sealing with OpenSSL instead of seal_record shows that a package made by another tool opens
    // too.
    const Bytes sealed = openssl_ecb(key, to_bytes(pad(json)), true);

    const auto package = open_sealed_json(sealed, key);
    EXPECT_EQ(package["version"], "1.10.0");
    EXPECT_EQ(package["package type"], "upgrade");
}

TEST(SealedRecord, OpeningFailuresSayWhatIsWrong)
{
    const AesKey256 key = random_array<32>();
    const Bytes sealed_json = seal_record({{"version", "1.0.0"}, {"files", std::string(300, 'A')}}, key);
    struct Case {
        const char* name;
        Bytes data;
        const char* says;
    };
    // Zero is a multiple of 16, so the empty file needs its own refusal, under the same message.
    // The last case decrypts properly and fails only at the parser, which keeps it apart from a
    // wrong key.
    const Case cases[] = {
        {"wrong key", sealed_json, "wrong key"},
        {"length not a multiple of 16", Bytes(17), "multiple of 16"},
        {"empty file", Bytes(), "multiple of 16"},
        {"sealed text that is not JSON", openssl_ecb(key, to_bytes(pad("hello, world")), true), "JSON"},
    };
    const AesKey256 other_key = random_array<32>();
    for (const Case& c : cases) {
        const AesKey256& used = std::string(c.name) == "wrong key" ? other_key : key;
        try {
            open_sealed_json(c.data, used);
            ADD_FAILURE() << c.name << " opened";
        } catch (const sealed_file_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(SealedRecord, WritesIntoNewFoldersAndReadsBack)
{
    const TemporaryFolder folder;
    const AesKey256 key = random_array<32>();
    const auto path = folder.path() / "analyze" / "VDA-2024-03-05" / "SN-01.vda";

    write_sealed_record(path, {{"serial number", "first"}}, key);
    // Writing to the same path again must replace the first record, not add to it or fail because
    // the folders now exist.
    write_sealed_record(path, {{"serial number", "second"}}, key);

    EXPECT_EQ(open_sealed_file(path, key)["serial number"], "second");
    // A single entry in the folder means that no temporary or backup file is left beside the
    // record.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
    EXPECT_THROW(open_sealed_file(folder.path() / "missing.fwb", key), sealed_file_error);
}
