#pragma once
// A drive's journal kept on the disk while an analysis collects it, so that a journal of any
// size costs no memory: an unnamed file in the given folder (the archives' folder, on the disk
// the archive goes to), which disappears with its descriptor, even when the process is killed.
// Pieces are appended as they arrive and read back in pieces when the archive is written.

#include "utils/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

class JournalSpool {
public:
    // Creates the folder when missing and the unnamed file in it; std::system_error (or
    // std::filesystem::filesystem_error) naming the folder on failure.
    explicit JournalSpool(const std::filesystem::path& folder);
    JournalSpool(const JournalSpool&) = delete;
    JournalSpool& operator=(const JournalSpool&) = delete;

    // Appends a piece; std::system_error naming the spool when the disk refuses it.
    void append(std::string_view text);
    // The bytes appended so far.
    std::uint64_t size() const { return size_; }

    // Hands the whole text to `each` in order, in pieces of at most `piece_size` bytes (each
    // piece only valid during its call); std::system_error naming the spool when a read fails.
    void read(const std::function<void(std::string_view piece)>& each, std::size_t piece_size = 1 << 20) const;
    // The whole text in memory.
    std::string text() const;

private:
    std::filesystem::path name_;  // for messages: the folder and "journal spool"
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace ondrel
