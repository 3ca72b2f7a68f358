/*
 * Flushes files and folders to the disk and clears leftover temporary files from beside a target.
 * A failed flush throws with the system's error, whereas the clean-up passes over a folder it
 * cannot open or a file it cannot remove. The clean-up goes by name first: the name must belong to
 * the target and must not carry this process's number.
 */
#include "utils/durable_write.h"

#include "utils/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ondrel {

namespace {

// Reads errno, so call it right after the system call that failed.
[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

bool all_digits(const std::string& text, std::size_t begin, std::size_t end)
{
    // An empty range is not a number, so names such as x.tmp--5 and x.tmp-12- are refused.
    if (begin >= end) {
        return false;
    }
    for (std::size_t index = begin; index < end; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return false;
        }
    }
    return true;
}

// Whether the temporary file `name` (one of `target_name`'s) was made by this process.
bool made_by_this_process(const std::string& name, const std::string& target_name)
{
    // The closing dash keeps process 12 from claiming the files of process 123.
    const std::string mine = target_name + ".tmp-" + std::to_string(::getpid()) + "-";
    return name.compare(0, mine.size(), mine) == 0;
}

}  // namespace

void flush_file(int fd, const std::filesystem::path& path)
{
    while (::fsync(fd) != 0) {
        // A flush interrupted by a signal is tried again; any other error is final.
        if (errno != EINTR) {
            throw_file_error("cannot flush", path);
        }
    }
}

void flush_folder_of(const std::filesystem::path& path)
{
    // A bare file name has an empty parent path, which cannot be opened, so the current folder
    // stands in.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throw_file_error("cannot open the folder", folder);
    }
    flush_file(fd.get(), folder);
}

bool is_temporary_name_of(const std::string& name, const std::string& target_name)
{
    const std::string plain = target_name + ".tmp";
    if (name == plain) {
        return true;
    }
    const std::string stem = plain + "-";
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) {
        return false;
    }
    const std::size_t dash = name.find('-', stem.size());
    // For the target log, log.tmp-41-7 passes with 41 and 7, but log.tmp-41-7-2 fails because its
    // second part holds a dash.
    return dash != std::string::npos && all_digits(name, stem.size(), dash) && all_digits(name, dash + 1, name.size());
}

void remove_stale_temporaries(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string target_name = target.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return;  // no folder yet: nothing left in it
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // A plain .tmp name carries no process number, so it counts as left over.
        if (!is_temporary_name_of(name, target_name) || made_by_this_process(name, target_name)) {
            continue;
        }
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

}  // namespace ondrel
