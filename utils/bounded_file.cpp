#include "utils/bounded_file.h"

#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ondrel {

namespace {

// How much a buffer grows at a time beyond the size the file said it had.
constexpr std::size_t chunk = 65536;

std::string too_large(std::size_t max_bytes)
{
    return "larger than the " + std::to_string(max_bytes) + " bytes such a file may have";
}

// Opens without waiting: a FIFO with no writer would block a plain open for ever.
UniqueFd open_for_reading(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        throw file_read_error(path.string(), std::strerror(errno));
    }
    return fd;
}

// The size the regular file says it has; refuses anything else and a size over the cap.
std::size_t checked_size(int fd, const std::filesystem::path& path, std::size_t max_bytes)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw file_read_error(path.string(), std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw file_read_error(path.string(), "not a regular file");
    }
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
        throw file_read_error(path.string(), too_large(max_bytes));
    }
    return static_cast<std::size_t>(status.st_size);
}

// Reads into `content` from `filled` on until the end of the file; one byte beyond the cap is
// asked for, so a file that grew past it is seen without reading more.
void read_to_end(int fd, const std::filesystem::path& path, std::size_t max_bytes, Bytes& content)
{
    const std::size_t limit = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(std::min(limit, filled + chunk));
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw file_read_error(path.string(), std::strerror(errno));
        }
        if (got == 0) {
            content.resize(filled);
            return;
        }
        filled += static_cast<std::size_t>(got);
        if (filled > max_bytes) {
            throw file_read_error(path.string(), too_large(max_bytes));
        }
    }
}

}  // namespace

file_read_error::file_read_error(const std::string& source, const std::string& reason)
    : std::runtime_error("cannot read " + source + ": " + reason), source_(source), reason_(reason)
{}

UniqueFd open_bounded_file(const std::filesystem::path& path, std::size_t max_bytes, std::size_t& size)
{
    UniqueFd fd = open_for_reading(path);
    size = checked_size(fd.get(), path, max_bytes);
    return fd;
}

Bytes read_bounded_file(const std::filesystem::path& path, std::size_t max_bytes)
{
    const UniqueFd fd = open_for_reading(path);
    Bytes content(checked_size(fd.get(), path, max_bytes));
    read_to_end(fd.get(), path, max_bytes, content);
    return content;
}

}  // namespace ondrel
