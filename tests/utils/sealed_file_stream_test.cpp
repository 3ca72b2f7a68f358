// A sealed file read as a stream gives exactly the bytes that opening it whole gives, across the
// pieces it is read in, and refuses what is no sealed file before it reads.
#include "crypto_test_support.h"

#include "utils/disk_cipher.h"
#include "utils/sealed_file_stream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <istream>
#include <iterator>
#include <string>

using namespace ondrel;
using namespace ondrel::test;

namespace {

class SealedFileStream : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const Bytes& content) const
    {
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / name;
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before the path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return file;
    }

    // Reads through the stream buffer's iterators, which skip no whitespace, so every decrypted
    // byte arrives. The buffer's constructor or the reading may throw sealed_file_error, which is
    // passed on to the caller.
    static std::string streamed(const std::filesystem::path& file, const AesKey256& key, std::size_t max_bytes)
    {
        SealedFileStreambuf opened(file, key, max_bytes);
        std::istream text(&opened);
        return std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    }

    QTemporaryDir folder;
    const AesKey256 key = random_array<32>();
};

TEST_F(SealedFileStream, GivesTheOpenedBytesAcrossItsPieces)
{
    // One cipher block, exactly 1 MiB, and 3 MiB plus three blocks (3145776 bytes), all multiples
    // of 16.
    for (const std::size_t size : {std::size_t{16}, std::size_t{1} << 20, (std::size_t{3} << 20) + 48}) {
        const Bytes plain = random_bytes(size);
        const std::filesystem::path file = write("file.vda", openssl_ecb(key, plain, true));
        // The limit equals the plain size, so a file of exactly the permitted size must be
        // accepted, and sealing must not have added any bytes.
        EXPECT_EQ(streamed(file, key, size), to_text(plain)) << size << " bytes";
    }
}

TEST_F(SealedFileStream, RefusesWhatIsNoSealedFileOfItsKind)
{
    // Each content breaks one rule: 17 bytes are well below 1024 but no multiple of 16, while 64
    // are a multiple of 16 but above the limit of 32.
    const struct {
        const char* name;
        Bytes content;
        std::size_t max_bytes;
        const char* message;
    } cases[] = {
        {"empty.vda", {}, 1024, "its size of 0 bytes is not a non-zero multiple of 16"},
        {"odd.vda", random_bytes(17), 1024, "its size of 17 bytes is not a non-zero multiple of 16"},
        {"large.vda", random_bytes(64), 32, "larger than the 32 bytes such a file may have"},
    };
    for (const auto& test : cases) {
        const std::filesystem::path file = write(test.name, test.content);
        try {
            streamed(file, key, test.max_bytes);
            ADD_FAILURE() << test.name << " was read";
        } catch (const sealed_file_error& error) {
            const std::string message = error.what();
            // The message has to name the file as well as the reason.
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find(test.message), std::string::npos) << message;
        }
    }
    // A file that cannot be opened raises the same type, so callers need only one handler for
    // both.
    EXPECT_THROW(streamed(folder.path().toStdString() + "/missing.vda", key, 1024), sealed_file_error);
}

}  // namespace
