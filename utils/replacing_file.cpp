/*
 * Streams data into a temporary sibling file and renames it over the target on commit. The
 * constructor creates the sibling, each write continues at written_, and commit flushes and closes
 * before it renames. finished_ tells the destructor whether a temporary file is still there to
 * discard.
 */
#include "utils/replacing_file.h"

#include "utils/durable_write.h"
#include "utils/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace ondrel {

namespace {

constexpr int max_name_attempts = 100;

[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path)
{
    // Reads errno, so nothing that may change it can come between the failing call and this one.
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A new file next to `target` with a name no one else uses, created with the usual permissions.
UniqueFd create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        temporary = target;
        // The counter moves on with each attempt, so when ".tmp-412-0" is taken the next try uses
        // a higher number.
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            return fd;
        }
        if (errno != EEXIST) {
            throw_file_error("cannot create", temporary);
        }
    }
    throw_file_error("cannot create a temporary file for", target);
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target))
{
    if (target_.has_parent_path()) {
        std::filesystem::create_directories(target_.parent_path());
    }
    remove_stale_temporaries(target_);
    fd_ = create_temporary_beside(target_, temporary_);
}

ReplacingFile::~ReplacingFile()
{
    if (!finished_) {
        discard();
    }
}

void ReplacingFile::write(std::string_view data)
{
    write_all_at(fd_.get(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), written_, temporary_);
    // Advances only after the whole piece is written, so size() leaves out a failed one.
    written_ += static_cast<off_t>(data.size());
}

void ReplacingFile::commit()
{
    try {
        flush_file(fd_.get(), temporary_);
        // Some file systems report a failed write only at close, so the rename waits for it.
        if (fd_.close() != 0) {
            throw_file_error("cannot write", temporary_);
        }
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw_file_error("cannot replace", target_);
        }
    } catch (...) {
        discard();
        throw;
    }
    finished_ = true;
    flush_folder_of(target_);
}

void ReplacingFile::discard()
{
    // Closing and removing may overwrite errno, so its value on entry is put back.
    const int error = errno;
    fd_.reset();
    std::remove(temporary_.c_str());
    errno = error;
    finished_ = true;
}

}  // namespace ondrel
