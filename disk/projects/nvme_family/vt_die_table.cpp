/*
 * Produces the list of dies either from a drive's own report or by computing it from the NAND
 * geometry. Both ways build their items with the same helper, so callers see one shape whatever
 * the source. Each checks its counts against limits before reserving memory or looping.
 */
#include "disk/projects/nvme_family/vt_die_table.h"

#include "disk/disk_cmd.h"
#include "disk/projects/record_limits.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::vt {

namespace {
constexpr int P4_DIE_TABLE_SUB = 1;
// Serves as both the offset of the first triple and the step between triples.
constexpr std::size_t P4_FIRST_DIE_WORD = 3;
}  // namespace

Record die_entry(std::uint32_t chn, std::uint32_t dev, std::uint32_t lun)
{
    return Record{{"chn", chn}, {"dev", dev}, {"lun", lun}};
}

Value read_p4_die_table(DiskBase& base)
{
    std::vector<std::uint32_t> words(P4_DIE_ANSWER_WORDS, 0);
    base.read_vendor(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, P4_DIE_TABLE_SUB, 0,
                     Buffer(words.data(), words.size() * sizeof(std::uint32_t)));
    const std::uint32_t count = words[0];
    // Must precede the loop, which indexes without further checks. At the limit of 340 dies the
    // last triple fills words 1020 to 1022 of 1024; one more would run past the end.
    limits::require_at_most(base.driver().path(), "die count", count, P4_MAX_DIES);
    Items dies;
    dies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t first = P4_FIRST_DIE_WORD * (i + 1);
        const DIE_GEOMETRY_INFO die{words[first], words[first + 1], words[first + 2]};
        dies.emplace_back(die_entry(die.chn, die.dev, die.lun));
    }
    return Value::list(std::move(dies));
}

Value die_table_from_geometry(const USER_DEVICE_INFO& geometry, const std::string& device)
{
    const std::uint64_t channels = geometry.channel_number;
    const std::uint64_t ces = geometry.ce_number;
    const std::uint64_t luns = geometry.lun_number;
    // Rejects zero factors before they are used as divisors below.
    limits::require_die_geometry(device, channels, ces, luns, geometry.die_number);
    if (geometry.die_number != luns * ces * channels) {
        return Value("");
    }
    Items dies;
    dies.reserve(geometry.die_number);
    for (std::uint64_t i = 0; i < geometry.die_number; ++i) {
        // With 2 channels, 2 CEs and 2 LUNs, die 5 gets channel 5 % 2 = 1, CE 5 / 2 % 2 = 0 and
        // LUN 5 / 4 = 1.
        const DIE_INFO die{static_cast<std::uint8_t>(i % channels), static_cast<std::uint8_t>(i / channels % ces),
                           static_cast<std::uint8_t>(i / (channels * ces)), 0};
        dies.emplace_back(die_entry(die.chn, die.dev, die.lun));
    }
    return Value::list(std::move(dies));
}

}  // namespace ondrel::vt
