#pragma once
// Whole-file reads and writes with errors that name the file.

#include "utils/crypto_types.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace ondrel {

// All bytes of a file; std::system_error naming the file when it cannot be read.
Bytes read_whole_file(const std::filesystem::path& path);

// Writes all `size` bytes at `offset`, going on after short writes; std::system_error on failure.
// Every file the tool writes goes through here.
void write_all_at(int fd, const std::uint8_t* data, std::size_t size, off_t offset, const std::filesystem::path& path);

// What replace_file appends to the name of its temporary file.
inline constexpr const char* temporary_suffix = ".tmp";

// Replaces the file with `data` through a temporary file in the same folder, flushed to the disk,
// and a rename, after which the folder is flushed too: a crash or a power cut leaves either the
// old or the new content, and the new content is on the disk when this returns. Temporary files
// a killed run left beside the target are removed first. Creates missing folders. Returns the new
// file's status as written.
struct stat replace_file(const std::filesystem::path& path, const Bytes& data);

// The file system's answer to a write, for tests that need a disk that fills up: the errno a
// write to `path` fails with (ENOSPC for a full disk), or 0 to let it through. Unset, every
// write goes to the file system.
using WriteFault = std::function<int(const std::filesystem::path& path)>;
void install_write_fault(WriteFault fault);

}  // namespace ondrel
