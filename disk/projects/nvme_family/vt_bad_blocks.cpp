/*
 * Reads the bad-block tables through one vendor command and turns the answers into values. The
 * three readers differ in how they find the end of a table: by a size query, by a count read
 * beforehand, or by an end mark inside one fixed-size answer. The first returns a flat list, while
 * the other two share the same nesting step. The caller must pair sub-command and reader
 * correctly: 2 selects the grown table in one form and the total count in the counted form.
 */
#include "disk/projects/nvme_family/vt_bad_blocks.h"

#include "disk/disk_cmd.h"
#include "disk/projects/nvme_family/vt_size_query.h"
#include "disk/projects/record_limits.h"

#include <algorithm>

namespace ondrel::vt {

namespace {

// The pda field is not looked at, so an entry with a nonzero pda can still count as zero.
bool all_zero(const BAD_BLOCK_INFO& entry)
{
    return entry.die == 0 && entry.plane == 0 && entry.block == 0;
}

Record& child_record(Record& parent, std::uint32_t key)
{
    if (Value* found = parent.find(key)) {
        return found->as_record();
    }
    parent.set(key, Record());
    return parent.at(key).as_record();
}

}  // namespace

Record bad_block_entry(const BAD_BLOCK_INFO& entry)
{
    return Record{{"pda", entry.pda}, {"die", entry.die}, {"plane", entry.plane}, {"block", entry.block}};
}

Record nest_bad_blocks(const std::vector<BAD_BLOCK_INFO>& entries)
{
    Record dies;
    for (const BAD_BLOCK_INFO& entry : entries) {
        Record& planes = child_record(dies, entry.die);
        Value* blocks = planes.find(entry.plane);
        if (blocks == nullptr) {
            planes.set(entry.plane, Value::list());
            blocks = planes.find(entry.plane);
        }
        blocks->append(entry.block);
    }
    return dies;
}

std::vector<BAD_BLOCK_INFO> single_transfer_entries(const std::vector<BAD_BLOCK_INFO>& answer)
{
    std::vector<BAD_BLOCK_INFO> taken;
    // Writing i + 1 < size keeps an empty answer from wrapping the unsigned size. A single zero
    // entry is kept, because die 0, plane 0, block 0 is also a valid address: A, 0, B, 0, 0 yields
    // A, 0, B.
    for (std::size_t i = 0; i + 1 < answer.size(); ++i) {
        if (all_zero(answer[i]) && all_zero(answer[i + 1])) {
            break;
        }
        taken.push_back(answer[i]);
    }
    return taken;
}

Value read_size_query_bbt(DiskBase& base, int sub)
{
    const auto table = read_size_queried_table(base, NVME_VU_GET_BBT, sub);
    if (!table) {
        return Value("");
    }
    Items items;
    for (const BAD_BLOCK_INFO& entry : table_entries<BAD_BLOCK_INFO>(*table)) {
        items.emplace_back(bad_block_entry(entry));
    }
    return Value::list(std::move(items));
}

Record read_counted_bbt(DiskBase& base, int count_sub, int chunk_sub)
{
    std::vector<std::uint32_t> count(TABLE_CHUNK / sizeof(std::uint32_t), 0);
    base.read_vendor(NVME_VU_GET_BBT, count_sub, 0, Buffer(count.data(), TABLE_CHUNK));
    const std::size_t total = count[0];
    limits::require_at_most(base.driver().path(), "bad-block count", total, limits::COUNTED_BAD_BLOCKS);
    std::vector<BAD_BLOCK_INFO> entries;
    std::vector<BAD_BLOCK_INFO> chunk(BBT_CHUNK_ENTRIES);
    // The third argument advances in entries, not bytes. A total of 600 takes reads at 0, 256 and
    // 512, and the last one contributes only 88 entries.
    for (std::size_t first = 0; first < total; first += BBT_CHUNK_ENTRIES) {
        std::fill(chunk.begin(), chunk.end(), BAD_BLOCK_INFO{});
        base.read_vendor(NVME_VU_GET_BBT, chunk_sub, first, Buffer(chunk.data(), TABLE_CHUNK));
        const std::size_t valid = std::min(total - first, BBT_CHUNK_ENTRIES);
        entries.insert(entries.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(valid));
    }
    return nest_bad_blocks(entries);
}

Record read_single_transfer_bbt(DiskBase& base, int sub)
{
    std::vector<BAD_BLOCK_INFO> answer(BBT_SINGLE_TRANSFER_ENTRIES);
    base.read_vendor(NVME_VU_GET_BBT, sub, 0, Buffer(answer.data(), answer.size() * sizeof(BAD_BLOCK_INFO)));
    return nest_bad_blocks(single_transfer_entries(answer));
}

}  // namespace ondrel::vt
