#pragma once
// The panic log of the SATA family, user and loader alike: a 512-byte size query, then the
// shared panic-log procedure.

#include "disk/disk_base.h"

#include <optional>
#include <string>

namespace ondrel::sx {

constexpr std::size_t PANIC_SIZE_BUFFER = 512;

// The panic text, the fixed no-text message, or nothing when the drive holds no panic log.
std::optional<std::string> panic_log(DiskBase& base);

}  // namespace ondrel::sx
