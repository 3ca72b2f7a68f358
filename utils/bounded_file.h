#pragma once
// Reading a whole file that may be hostile: only a regular file is read, and never more than a
// cap that the caller sets for its kind of file. A FIFO, a device (/dev/zero) or a folder is
// refused without waiting for it, and a file that holds more than the cap is refused even when it
// grows while it is read or its size is not known in advance (files under /proc).

#include "utils/crypto_types.h"
#include "utils/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ondrel {

// A file that cannot be read, or whose content is not what its reader accepts. what() names the
// file and says what is wrong; reason() says it without the file's name.
class file_read_error : public std::runtime_error {
public:
    file_read_error(const std::string& source, const std::string& reason);

    const std::string& source() const { return source_; }
    const std::string& reason() const { return reason_; }

private:
    std::string source_;
    std::string reason_;
};

// All bytes of the regular file at `path`, which may hold at most `max_bytes` bytes;
// file_read_error naming the file when it cannot be opened or read, is not a regular file or
// holds more.
Bytes read_bounded_file(const std::filesystem::path& path, std::size_t max_bytes);

// Opens the regular file at `path` for reading in pieces, with the same checks (a regular file of
// at most `max_bytes` bytes); `size` receives its size.
UniqueFd open_bounded_file(const std::filesystem::path& path, std::size_t max_bytes, std::size_t& size);

}  // namespace ondrel
