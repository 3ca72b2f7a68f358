#pragma once
// How long the kernel lets one command run before it aborts it (and, for SATA, resets the
// link). Reads and short controls finish in moments; a microcode download, a vendor burn or a
// low-level format rewrites flash and must never be cut off half way.

#include <chrono>
#include <cstdint>

namespace ondrel {

using CommandTimeLimit = std::chrono::milliseconds;

// The limit of one ATA command (`cmd`, `feature` as in the ATA call shape).
CommandTimeLimit ata_time_limit(int cmd, std::uint32_t feature);

// The limit of one NVMe admin command (`cmd`, `feature` as in the NVMe call shape); zero leaves
// the kernel's admin default (60 seconds) in place.
CommandTimeLimit nvme_time_limit(int cmd, std::uint32_t feature);

}  // namespace ondrel
