/*
 * Decrypts a sealed file while a reader pulls text from it. The constructor checks the size and
 * sets remaining_; each underflow then fills piece_, decrypts it in place and hands it out as the
 * get area. No padding is stripped, so the reader receives it as text.
 */
#include "utils/sealed_file_stream.h"

#include "utils/bounded_file.h"
#include "utils/disk_cipher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace ondrel {

namespace {

// A whole number of blocks, large enough that a read costs little per byte.
constexpr std::size_t PIECE_SIZE = std::size_t{1} << 20;

UniqueFd open_sealed(const std::filesystem::path& file, std::size_t max_bytes, std::size_t& size)
{
    try {
        UniqueFd fd = open_bounded_file(file, max_bytes, size);
        if (size == 0 || size % 16 != 0) {
            throw sealed_file_error(file.string() + " is not a sealed file: its size of " + std::to_string(size) +
                                    " bytes is not a non-zero multiple of 16");
        }
        return fd;
    } catch (const file_read_error& error) {
        // Read failures change type here, so callers meet them as sealed_file_error.
        throw sealed_file_error(error.what());
    }
}

}  // namespace

SealedFileStreambuf::SealedFileStreambuf(const std::filesystem::path& file, const AesKey256& key, std::size_t max_bytes)
    : file_(file), fd_(open_sealed(file, max_bytes, remaining_)), size_(remaining_),
      cipher_(key, AesEcb::Direction::decrypt), piece_(std::min(PIECE_SIZE, remaining_))
{}

SealedFileStreambuf::int_type SealedFileStreambuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (remaining_ == 0)
        return traits_type::eof();
    // Both sizes are multiples of 16, so each piece is whole blocks: a file of 1 MiB + 32 bytes is
    // read as 1 MiB, then 32 bytes.
    const std::size_t wanted = std::min(piece_.size(), remaining_);
    std::size_t filled = 0;
    // read may return fewer bytes than asked, and decryption must wait until the piece is full.
    while (filled < wanted) {
        const ssize_t got = ::read(fd_.get(), piece_.data() + filled, wanted - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw sealed_file_error("cannot read " + file_.string() + ": " + std::strerror(errno));
        if (got == 0)
            throw sealed_file_error("cannot read " + file_.string() + ": it became shorter while it was read");
        filled += static_cast<std::size_t>(got);
    }
    remaining_ -= wanted;
    auto* bytes = reinterpret_cast<std::uint8_t*>(piece_.data());
    cipher_.process(bytes, wanted, bytes);
    setg(piece_.data(), piece_.data(), piece_.data() + wanted);
    // to_int_type keeps a 0xFF byte distinct from eof, which a plain char conversion could not.
    return traits_type::to_int_type(*gptr());
}

}  // namespace ondrel
