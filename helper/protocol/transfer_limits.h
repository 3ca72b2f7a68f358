#pragma once
// The largest records and transfers a caller may hand the helper. Each sits at what the tool
// itself sends, so anything larger is refused before the helper allocates for it.

#include <cstddef>
#include <cstdint>

namespace ondrel::helper {

// One data transfer: the largest the tool makes is an event log of 65536 entries of 16 bytes.
constexpr std::uint32_t MAX_TRANSFER_BYTES = 1u << 20;
// An ATA PASS-THROUGH command block has 12 or 16 bytes.
constexpr std::size_t MAX_CDB_BYTES = 16;
// The sense buffer an sg_io_hdr can describe (mx_sb_len is one byte).
constexpr std::size_t MAX_SENSE_BYTES = 255;
// One batch of admin commands (a firmware image goes out in several): pieces and their data.
// A batch travels in a shared-memory file beside the call, not through the bus.
constexpr std::size_t MAX_BATCH_PIECES = 4096;
constexpr std::size_t MAX_BATCH_BYTES = 16u << 20;
// The batch files a caller rotates through while the slices of one download are under way.
constexpr std::size_t BATCH_FILES_IN_TURN = 3;
// The records as they travel.
constexpr std::size_t NVME_RECORD_BYTES = 72;
// A batch file holds its records first, then, from the next page on, the data of the commands
// one after another: each piece of an image starts on a page of its own.
constexpr std::size_t BATCH_PAGE_BYTES = 4096;
constexpr std::size_t batch_data_offset(std::size_t count)
{
    return (count * NVME_RECORD_BYTES + BATCH_PAGE_BYTES - 1) / BATCH_PAGE_BYTES * BATCH_PAGE_BYTES;
}
// The largest batch file: the records of the most pieces, then the most data.
constexpr std::size_t MAX_BATCH_FILE_BYTES = batch_data_offset(MAX_BATCH_PIECES) + MAX_BATCH_BYTES;
constexpr std::size_t SG_HEADER_BYTES = 88;

}  // namespace ondrel::helper
