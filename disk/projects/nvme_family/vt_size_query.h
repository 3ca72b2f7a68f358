#pragma once
// The transfer of the P4 generation's tables: a size query at lba 2^32 answers a
// PEC_TABLE_HEADER whose `size` is the table length in bytes; the table then follows in
// chunks of 4096 bytes, each read at lba 0.

#include "disk/disk_base.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ondrel::vt {

constexpr std::uint64_t SIZE_QUERY_LBA = 0x100000000ULL;
constexpr std::size_t TABLE_CHUNK = 4096;

// The table's `size` bytes (the bytes of the last chunk beyond it dropped), or nothing when
// the drive reports a size of 0 (then no chunk is read).
std::optional<Bytes> read_size_queried_table(DiskBase& base, int code, int sub);

// The whole entries of type `Entry` held by a table (a partial last entry is dropped).
template <typename Entry>
std::vector<Entry> table_entries(const Bytes& table)
{
    std::vector<Entry> entries(table.size() / sizeof(Entry));
    if (!entries.empty()) {
        std::memcpy(entries.data(), table.data(), entries.size() * sizeof(Entry));
    }
    return entries;
}

}  // namespace ondrel::vt
