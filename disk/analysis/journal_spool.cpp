/*
 * Keeps a growing text in a file that has no name in its folder, so closing the descriptor frees
 * it. The constructor opens the file, append writes at the end that size_ marks, and read walks
 * from zero to size_ with explicit offsets, so no shared file position is involved.
 */
#include "disk/analysis/journal_spool.h"

#include "utils/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace ondrel {

namespace {

constexpr mode_t spool_mode = 0600;
constexpr int max_name_attempts = 100;

// Takes the error code from errno, so it must directly follow the failed call or an assignment to
// errno.
[[noreturn]] void throw_spool_error(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A file system without unnamed files: a new file under a name no one uses, unlinked at once.
UniqueFd create_and_unlink(const std::filesystem::path& folder)
{
    // The process id separates processes and the atomic counter separates threads and attempts
    // within one.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        const std::filesystem::path name =
            folder / (".journal-spool-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, spool_mode));
        if (fd) {
            ::unlink(name.c_str());
            return fd;
        }
        // Only a name already taken is worth another attempt; other errors would recur with the
        // next number.
        if (errno != EEXIST) {
            throw_spool_error("cannot create a journal spool in", folder);
        }
    }
    throw_spool_error("cannot create a journal spool in", folder);
}

UniqueFd create_unnamed_file(const std::filesystem::path& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, spool_mode));
    if (fd) {
        return fd;
    }
    // Kernels and file systems without O_TMPFILE answer one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        return create_and_unlink(folder);
    }
    throw_spool_error("cannot create a journal spool in", folder);
}

}  // namespace

JournalSpool::JournalSpool(const std::filesystem::path& folder) : name_(folder / "journal spool")
{
    // An empty path cannot be created or opened, so it stands for the working folder.
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    std::filesystem::create_directories(where);
    fd_ = create_unnamed_file(where);
}

void JournalSpool::append(std::string_view text)
{
    write_all_at(fd_.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), static_cast<off_t>(size_),
                 name_);
    // Counted only after the write succeeded: a piece that failed stays outside the text, and the
    // next append starts at the same offset.
    size_ += text.size();
}

void JournalSpool::read(const std::function<void(std::string_view piece)>& each, std::size_t piece_size) const
{
    std::string piece(piece_size, '\0');
    for (std::uint64_t offset = 0; offset < size_;) {
        // The last piece is cut to what remains: 2,500,000 bytes in pieces of 1,048,576 leave
        // 402,848 for the third.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size_ - offset));
        const ssize_t got = ::pread(fd_.get(), piece.data(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                // Reaching the end of the file is no error to pread and sets no errno, so one is
                // supplied for the exception.
                errno = EIO;  // shorter than what was written to it
            }
            throw_spool_error("cannot read", name_);
        }
        each(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        // Advances by what was really read, so a short read just leads to another, smaller piece.
        offset += static_cast<std::uint64_t>(got);
    }
}

std::string JournalSpool::text() const
{
    std::string whole;
    whole.reserve(static_cast<std::size_t>(size_));
    read([&whole](std::string_view piece) { whole.append(piece); });
    return whole;
}

}  // namespace ondrel
