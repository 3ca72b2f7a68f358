#pragma once
// The panic-log procedure all four session classes share: a size query, the log in chunks of
// at most 64 KiB, then the first text section.

#include "disk/disk_base.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace ondrel {

constexpr const char* PANIC_NO_LOG_TEXT =
    "although the panic took place, but the log did not exist, the firmware maybe the debug version";
constexpr std::size_t PANIC_CHUNK = 65536;

struct PanicLogReader {
    int code;                                 // the family's panic vendor code
    std::size_t size_buffer;                  // bytes of the size query
    std::optional<std::string> without_text;  // the result when no section holds text
};

// A panic log whose sections or text lie outside what was read, or whose text is not UTF-8.
class panic_log_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The panic text, the reader's no-text result, or nothing when the drive holds no panic log.
std::optional<std::string> read_panic_log(DiskBase& base, const PanicLogReader& reader);

// The text of an already read log (exposed for tests).
std::optional<std::string> panic_text(const Bytes& log, const std::optional<std::string>& without_text);

}  // namespace ondrel
