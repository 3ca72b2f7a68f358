#include "disk/projects/sata_family/sx_bad_blocks.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

#include <vector>

namespace ondrel {

namespace sx {

namespace {
constexpr int FACTORY_TABLE = 1;
constexpr int TOTAL_TABLE = 0;

bool is_zero(const sx::BAD_BLOCK_INFO& entry)
{
    return entry.die == 0 && entry.plane == 0 && entry.block == 0;
}

Value& list_of(Record& map, std::uint32_t die, std::uint32_t plane)
{
    if (!map.contains(die)) {
        map.set(die, Record());
    }
    Record& planes = map.at(die).as_record();
    if (!planes.contains(plane)) {
        planes.set(plane, Value::list());
    }
    return planes.at(plane);
}

Record read_bad_block_table(DiskBase& base, int table)
{
    std::vector<sx::BAD_BLOCK_INFO> entries(sx::BAD_BLOCK_TABLE_ENTRIES);
    base.read_vendor(ATA_VU_GET_BBT, table, 0, Buffer(entries.data(), entries.size() * sizeof(sx::BAD_BLOCK_INFO)));
    return bad_block_map(entries.data(), entries.size());
}
}  // namespace

Record bad_block_map(const sx::BAD_BLOCK_INFO* entries, std::size_t count)
{
    Record map;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (is_zero(entries[i]) && is_zero(entries[i + 1])) {
            break;
        }
        list_of(map, entries[i].die, entries[i].plane).append(entries[i].block);
    }
    return map;
}

}  // namespace sx

Record SxUser::read_factory_bbt()
{
    return sx::read_bad_block_table(*base_, sx::FACTORY_TABLE);
}

Record SxUser::read_total_bbt()
{
    return sx::read_bad_block_table(*base_, sx::TOTAL_TABLE);
}

}  // namespace ondrel
