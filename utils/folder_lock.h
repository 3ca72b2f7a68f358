#pragma once
// One process works in a working folder at a time: it holds an exclusive lock (flock) on the
// file "ondrel.lock" in the folder, taken without waiting, and writes its process id into it so
// a second process can say who holds the folder. The kernel releases the lock when the holder
// ends, however it ends, so a killed holder never blocks anyone.

#include "utils/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace ondrel {

inline constexpr const char* FOLDER_LOCK_FILE = "ondrel.lock";

// Another process holds the working folder.
class folder_in_use : public std::runtime_error {
public:
    folder_in_use(const std::filesystem::path& folder, std::optional<pid_t> holder);
    std::optional<pid_t> holder() const { return holder_; }

private:
    std::optional<pid_t> holder_;
};

class FolderLock {
public:
    // Takes the lock of `folder` (empty: the current folder): folder_in_use when another process
    // holds it, std::system_error naming the lock file when it cannot be made or locked.
    explicit FolderLock(const std::filesystem::path& folder = {});
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    UniqueFd fd_;
};

}  // namespace ondrel
