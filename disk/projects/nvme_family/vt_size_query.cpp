/*
 * Fetches a table whose length only the drive knows: it asks for the size, reads whole chunks
 * until that size is covered, and trims the rest.
 */
#include "disk/projects/nvme_family/vt_size_query.h"

#include "disk/projects/nvme_family/vt_diagnostic_records.h"
#include "disk/projects/record_limits.h"

namespace ondrel::vt {

std::optional<Bytes> read_size_queried_table(DiskBase& base, int code, int sub)
{
    Bytes query(TABLE_CHUNK, 0);
    base.read_vendor(code, sub, SIZE_QUERY_LBA, query);
    PEC_TABLE_HEADER header{};
    std::memcpy(&header, query.data(), sizeof header);
    const std::size_t size = header.size;
    // Tested before the reported size is used to allocate memory.
    limits::require_at_most(base.driver().path(), "size of table " + std::to_string(code) + "." + std::to_string(sub),
                            size, limits::SIZE_QUERIED_TABLE_BYTES);
    if (size == 0) {
        return std::nullopt;
    }
    // A size of 5000 gives a buffer of 8192 bytes and two reads, and the resize below cuts it back
    // to 5000.
    Bytes table(round_up(size, TABLE_CHUNK), 0);
    for (std::size_t offset = 0; offset < table.size(); offset += TABLE_CHUNK) {
        base.read_vendor(code, sub, 0, Buffer(table.data() + offset, TABLE_CHUNK));
    }
    table.resize(size);
    return table;
}

}  // namespace ondrel::vt
