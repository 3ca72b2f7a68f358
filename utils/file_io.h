#pragma once
// Whole-file reads and writes with errors that name the file.

#include "utils/crypto_types.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ondrel {

// All bytes of a file; std::system_error naming the file when it cannot be read.
Bytes read_whole_file(const std::filesystem::path& path);

// Writes all `size` bytes at `offset`, going on after short writes; std::system_error on failure.
void write_all_at(int fd, const std::uint8_t* data, std::size_t size, off_t offset, const std::filesystem::path& path);

// What replace_file appends to the name of its temporary file.
inline constexpr const char* temporary_suffix = ".tmp";

// Replaces the file with `data` through a temporary file in the same folder and a rename, so a
// crash leaves either the old or the new content. Creates missing folders. Returns the new file's
// status as written.
struct stat replace_file(const std::filesystem::path& path, const Bytes& data);

}  // namespace ondrel
