#pragma once
// The opened text of a sealed file read as a stream: the file is read and decrypted one piece at
// a time, so a file of hundreds of MiB is never held whole, sealed or opened.

#include "utils/aes_ecb.h"
#include "utils/crypto_types.h"
#include "utils/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <vector>

namespace ondrel {

class SealedFileStreambuf : public std::streambuf {
public:
    // Opens `file`, sealed under `key`; sealed_file_error naming the file when it cannot be read,
    // is larger than `max_bytes` or is not a non-zero whole number of 16-byte blocks.
    SealedFileStreambuf(const std::filesystem::path& file, const AesKey256& key, std::size_t max_bytes);

    // The size of the file, which the opened text has too.
    std::size_t size() const { return size_; }

protected:
    // The next opened piece; sealed_file_error when the file ends before the size it had.
    int_type underflow() override;

private:
    // Declared in the order the constructor sets them: opening the file sets remaining_.
    std::filesystem::path file_;
    std::size_t remaining_ = 0;  // bytes of the file not read yet
    UniqueFd fd_;
    std::size_t size_ = 0;
    AesEcb cipher_;
    std::vector<char> piece_;
};

}  // namespace ondrel
