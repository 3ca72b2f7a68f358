#pragma once
// Reading a sealed diagnostic log back: the whole log text as one JSON string, padded and sealed.
//
// A log is rewritten in place from its last block boundary for every new line. A process killed
// in the middle of such a write can leave the file torn: the new blocks only partly written, the
// closing quote missing or followed by stale bytes. Reading salvages such a file: it decrypts the
// whole blocks, keeps the text up to the last complete line and says that the end was torn.

#include "utils/crypto_types.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace ondrel {

struct OpenedLog {
    std::string text;   // the log text (whole lines only when torn)
    bool torn = false;  // the file did not end as a complete log; text holds its complete lines
};

// The largest log file read back. The tool appends a few hundred bytes per line; a day's log of a
// busy workstation stays far below this.
inline constexpr std::size_t max_sealed_log_size = std::size_t{1} << 30;

// Opens the sealed bytes of a log. sealed_file_error when they do not open to the start of a log at
// all (wrong key, not a log, nothing before the first block).
OpenedLog open_sealed_log(const Bytes& data, const AesKey256& key);

// Reads and opens a log file; sealed_file_error naming the file when it cannot be read, is larger
// than max_sealed_log_size or does not open.
OpenedLog read_sealed_log(const std::filesystem::path& file, const AesKey256& key);

}  // namespace ondrel
