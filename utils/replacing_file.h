#pragma once
// A file written piece by piece that replaces its target only when it is complete. It is
// written under a temporary name beside the target ("<name>.tmp-<pid>-<n>"); commit() flushes it
// to the disk, renames it over the target and flushes the folder. Destroyed without a commit (a
// failure, an interruption), it is removed and an existing target stays exactly as it was.

#include "utils/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ondrel {

class ReplacingFile {
public:
    // Creates the temporary file (and missing folders); std::system_error naming it on failure.
    // Temporary files a killed run left beside the target are removed first.
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Appends `data`; std::system_error naming the temporary file when the disk refuses it.
    void write(std::string_view data);

    // Puts the written file in the target's place, durably; std::system_error on failure, after
    // which the target is as it was and the temporary file is gone.
    void commit();

    const std::filesystem::path& temporary_path() const { return temporary_; }
    std::uintmax_t size() const { return static_cast<std::uintmax_t>(written_); }

private:
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    off_t written_ = 0;
    bool finished_ = false;
};

}  // namespace ondrel
