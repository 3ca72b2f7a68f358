/*
 * Reads erase counts in the ways the generations offer them. P4 entries go through the size query
 * and become a list of records, while plain counts share one reader that varies in word width,
 * command and lba. For counts in drive memory, the caller first reads the table address and then
 * hands it back.
 */
#include "disk/projects/nvme_family/vt_pec.h"

#include "disk/disk_cmd.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/projects/nvme_family/vt_size_query.h"
#include "disk/projects/record_limits.h"

#include <cstring>

namespace ondrel::vt {

namespace {

constexpr std::size_t PEC_VALUE_OFFSET = 6;
constexpr std::size_t PEC_ADDRESS_OFFSET = 4;

// Copying with memcpy allows an offset of any alignment. The caller must keep the offset plus the
// word size inside the buffer.
template <typename Word>
Word word_at(const Bytes& bytes, std::size_t offset)
{
    Word value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// `count` little-endian words of type `Word` read with one command into a whole-page buffer.
template <typename Word>
Value read_counts(DiskBase& base, int code, std::uint64_t lba, std::uint32_t count)
{
    // The limit is tested before the count sizes the buffer.
    limits::require_at_most(base.driver().path(), "block_number", count, limits::PEC_TABLE_BLOCKS);
    Bytes answer(base.disk().aligned(static_cast<std::size_t>(count) * sizeof(Word)), 0);
    base.read_vendor(code, 0, lba, answer);
    Items counts;
    counts.reserve(count);
    // Only `count` words are converted; the rounding at the end of the buffer is left out.
    for (std::size_t i = 0; i < count; ++i) {
        counts.emplace_back(word_at<Word>(answer, i * sizeof(Word)));
    }
    return Value::list(std::move(counts));
}

}  // namespace

Record p4_pec_entry(const P4_PEC_TABLE& entry)
{
    return Record{{"slc_pec", entry.slc_pec},
                  {"xlc_pec", entry.xlc_pec},
                  {"vpec", entry.vpec},
                  {"pool", entry.pool},
                  {"type", entry.type}};
}

Value read_p4_pec_table(DiskBase& base)
{
    const auto table = read_size_queried_table(base, NVME_VU_GET_P4_PEC, P4_PEC_TABLE_SUB);
    // Only a reported size of 0 gives the empty text. A table too short for one entry gives an
    // empty list instead.
    if (!table) {
        return Value("");
    }
    Items items;
    for (const P4_PEC_TABLE& entry : table_entries<P4_PEC_TABLE>(*table)) {
        items.emplace_back(p4_pec_entry(entry));
    }
    return Value::list(std::move(items));
}

Value read_k8_pec_table(DiskBase& base, std::uint32_t blocks)
{
    return read_counts<std::uint32_t>(base, NVME_VU_GET_K8_PEC, 0, blocks);
}

std::uint32_t read_pec_address(DiskBase& base)
{
    Bytes answer(VT_PAGE, 0);
    base.read_vendor(NVME_VU_GET_PEC_ADDR, 0, 0, answer);
    return word_at<std::uint32_t>(answer, PEC_ADDRESS_OFFSET);
}

Value read_memory_pec_table(DiskBase& base, std::uint32_t address, std::uint32_t blocks)
{
    // The memory address travels in the lba argument.
    return read_counts<std::uint16_t>(base, NVME_VU_READ_MEM, address, blocks);
}

std::uint16_t read_pec_value(DiskBase& base, int sub)
{
    Bytes answer(VT_PAGE, 0);
    base.read_vendor(NVME_VU_GET_PEC_VALUE, sub, 0, answer);
    return word_at<std::uint16_t>(answer, PEC_VALUE_OFFSET);
}

PEC_OVERVIEW read_pec_overview(DiskBase& base)
{
    PEC_OVERVIEW overview{};
    base.read_vendor(NVME_VU_GET_P4_PEC, P4_PEC_OVERVIEW_SUB, 0, overview);
    return overview;
}

}  // namespace ondrel::vt
