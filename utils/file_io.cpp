/*
 * Reads whole files and replaces them in a way that survives a crash. `replace_file` writes a
 * temporary file through `write_all_at`, flushes it, renames it over the target and flushes the
 * folder, in that order. `write_all_at` first asks an optional process-wide fault, guarded by a
 * mutex, whether the write should fail. Failed system calls leave their reason in errno, which
 * `throw_file_error` turns into an exception, so nothing may disturb errno in between.
 */
#include "utils/file_io.h"

#include "utils/durable_write.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

namespace ondrel {

namespace {

[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

constexpr mode_t new_file_mode = 0666;

std::mutex write_fault_mutex;
std::shared_ptr<const WriteFault> installed_write_fault;

// The errno the installed fault answers for a write to `path`, 0 for none.
int injected_write_error(const std::filesystem::path& path)
{
    // Holding its own reference lets the fault run outside the lock and stay alive even if another
    // thread installs a different one meanwhile.
    std::shared_ptr<const WriteFault> fault;
    {
        const std::lock_guard<std::mutex> lock(write_fault_mutex);
        fault = installed_write_fault;
    }
    return fault && *fault ? (*fault)(path) : 0;
}

}  // namespace

void install_write_fault(WriteFault fault)
{
    // An empty function is stored as a null pointer, which takes the fault away.
    auto installed = fault ? std::make_shared<const WriteFault>(std::move(fault)) : nullptr;
    const std::lock_guard<std::mutex> lock(write_fault_mutex);
    installed_write_fault = std::move(installed);
}

Bytes read_whole_file(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw_file_error("cannot open", path);
    }
    // A regular file is read straight into one buffer of the size it has; what lies beyond that
    // size (a file that grew meanwhile, or one whose size the system does not know) makes the
    // buffer grow a chunk at a time.
    constexpr std::size_t chunk = 65536;
    Bytes content;
    struct stat status {};
    const bool sized = ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    content.resize(sized ? static_cast<std::size_t>(status.st_size) : chunk);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer does not prove the end of the file; only a read of 0 does. A 10-byte file
        // fills its buffer, which grows to 65546 bytes, then the next read gives 0 and the content
        // is cut back to 10.
        if (filled == content.size()) {
            content.resize(filled + chunk);
        }
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_file_error("cannot read", path);
        }
        if (got == 0) {
            content.resize(filled);
            return content;
        }
        filled += static_cast<std::size_t>(got);
    }
}

void write_all_at(int fd, const std::uint8_t* data, std::size_t size, off_t offset, const std::filesystem::path& path)
{
    // Asked once per call, before the first byte, and raised through errno so that it looks like a
    // real failure. Under `replace_file` the fault sees the temporary file's path, not the
    // target's.
    if (const int injected = injected_write_error(path); injected != 0) {
        errno = injected;
        throw_file_error("cannot write", path);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_file_error("cannot write", path);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

struct stat replace_file(const std::filesystem::path& path, const Bytes& data)
{
    // A bare file name has no parent, and there is no folder to create for it.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    remove_stale_temporaries(path);
    std::filesystem::path temporary = path;
    temporary += temporary_suffix;
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, new_file_mode));
    if (!fd) {
        throw_file_error("cannot create", temporary);
    }
    struct stat status {};
    try {
        write_all_at(fd.get(), data.data(), data.size(), 0, temporary);
        if (::fstat(fd.get(), &status) != 0) {
            throw_file_error("cannot inspect", temporary);
        }
        // The content must reach the disk before the rename, or a crash could leave the new name
        // on incomplete data.
        flush_file(fd.get(), temporary);
        // Closed by hand because some file systems report a failed write only at this point.
        if (fd.close() != 0) {
            throw_file_error("cannot write", temporary);
        }
    } catch (...) {
        fd.reset();
        std::remove(temporary.c_str());
        throw;
    }
    // Both names lie in the same folder, so the rename swaps the file in one step and readers see
    // either the old or the new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Removing the temporary file may change errno, so the rename's own error is kept for the
        // message.
        const int rename_error = errno;
        std::remove(temporary.c_str());
        errno = rename_error;
        throw_file_error("cannot replace", path);
    }
    flush_folder_of(path);
    return status;
}

}  // namespace ondrel
