#pragma once
// The JFS (journal) logs of the drives that keep them (P4), read piece by piece: index 0 the runtime log, 1 the
// last-time log, 2 the total log.

#include "disk/disk_base.h"
#include "disk/generation.h"

#include <cstdint>
#include <string>

namespace ondrel::vt {

// How a piece becomes text.
enum class JfsText {
    lenient,  // user sessions: undecodable bytes dropped, every NUL removed
    strict,   // loader sessions: invalid UTF-8 fails, NULs kept
};

// Fails with not_supported_error("Not Support") unless the generation keeps JFS logs.
void require_jfs_support(const Generation& generation);

// The log size in bytes (u32 word 0 of the size query at lba 2^32).
std::uint32_t read_jfs_log_size(DiskBase& base, int index);
// `length` bytes at byte offset `offset` of the log.
std::string read_jfs_log(DiskBase& base, int index, std::uint64_t offset, std::size_t length, JfsText text);
// The text of a piece.
std::string jfs_piece_text(const Bytes& piece, JfsText text);

}  // namespace ondrel::vt
