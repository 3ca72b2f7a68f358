#pragma once
// Plausible limits of the sizes and counts a drive reports about its own records, one per record
// kind, in both families. A drive in a service bay is often a broken one: every reader checks the
// number it is told against its limit here before it allocates or loops, so garbage in a header
// ends in a clear error instead of a huge allocation or an endless read. Each limit sits well
// above what any of our drive lines reports and well below what would hurt the tool.

#include <cstdint>
#include <string>

namespace ondrel::limits {

// `maxSupportedLogEntryCnt` of an event-log header. Firmware keeps a few hundred to a few
// thousand 16-byte entries; 65536 entries are a 1 MiB transfer.
constexpr std::uint64_t EVENT_LOG_ENTRIES = 65536;

// The length a panic-log size query answers. A panic log is a few hundred KiB at most; 16 MiB
// are 256 reads of 65536 bytes.
constexpr std::uint64_t PANIC_LOG_BYTES = 16ULL << 20;

// The `size` of a P4 size-queried table (bad blocks, PEC table): 4 MiB hold 262144 entries of
// 16 bytes in 1024 chunks of 4096 bytes.
constexpr std::uint64_t SIZE_QUERIED_TABLE_BYTES = 4ULL << 20;

// The entry count word of the K8 counted bad-block table: 262144 entries of 16 bytes (4 MiB,
// 1024 chunks), far more bad blocks than a drive that still answers can have.
constexpr std::uint64_t COUNTED_BAD_BLOCKS = 262144;

// `block_number` of the device configuration wherever it sizes a PEC table (one count per
// block). A block address holds 16 bits, so no drive has more than 65536 blocks.
constexpr std::uint64_t PEC_TABLE_BLOCKS = 65536;

// The size of a text the drive hands out whole (SATA ECC table text, SATA build information).
// These texts have one line per die or per build item; 1 MiB is far beyond either.
constexpr std::uint64_t DRIVE_TEXT_BYTES = 1ULL << 20;

// `die_number` of the device configuration where a die table is built from it. A bad-block
// address holds a die in 8 bits; 1024 leaves room for configurations counting every unit.
constexpr std::uint64_t DIES = 1024;

// `channel_number`, `ce_number` and `lun_number` of the device configuration where a die table
// is built from them: each lands in one byte of a die entry, and none of them may be 0.
constexpr std::uint64_t DIE_TABLE_FACTOR = 256;

// The die geometry of a device configuration that a die table is built from: every factor
// between 1 and DIE_TABLE_FACTOR and `die_number` at most DIES.
void require_die_geometry(const std::string& device, std::uint64_t channels, std::uint64_t chip_enables,
                          std::uint64_t units, std::uint64_t dies);

// Fails with report_tool_error naming the device (when known), the field and its value when
// `value` is above `limit`.
void require_at_most(const std::string& device, const std::string& field, std::uint64_t value, std::uint64_t limit);

// Fails with report_tool_error naming the device (when known) and the field when `value` is 0.
void require_nonzero(const std::string& device, const std::string& field, std::uint64_t value);

}  // namespace ondrel::limits
