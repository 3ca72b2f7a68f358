#include "disk/projects/sata_family/sx_die_table.h"

#include "disk/projects/record_limits.h"
#include "disk/projects/sata_family/sx_user.h"

#include <string>

namespace ondrel {

namespace sx {

namespace {
// Whether channels × chip enables × units stays within `dies`.
bool fits(std::uint64_t channels, std::uint64_t chip_enables, std::uint64_t units, std::uint64_t dies)
{
    return channels * chip_enables * units <= dies;  // each factor at most 256
}
}  // namespace

std::vector<sx::DIE_INFO> die_table(const sx::ATA_USER_DEVICE_INFO& configuration, const std::string& device)
{
    const std::uint64_t channels = configuration.channel_number;
    const std::uint64_t chip_enables = configuration.ce_number;
    const std::uint64_t units = configuration.lun_number;
    const std::uint64_t dies = configuration.die_number;
    limits::require_die_geometry(device, channels, chip_enables, units, dies);
    if (!fits(channels, chip_enables, units, dies)) {
        throw die_table_error(std::to_string(channels) + " channels, " + std::to_string(chip_enables) + " CEs and " +
                              std::to_string(units) + " LUNs make more than " + std::to_string(dies) + " dies");
    }
    std::vector<sx::DIE_INFO> table(dies, sx::DIE_INFO{});
    std::size_t next = 0;
    for (std::uint64_t unit = 0; unit < units; ++unit) {
        for (std::uint64_t chip_enable = 0; chip_enable < chip_enables; ++chip_enable) {
            for (std::uint64_t channel = 0; channel < channels; ++channel) {
                table[next++] = sx::DIE_INFO{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(chip_enable),
                                             static_cast<std::uint8_t>(unit), 0};
            }
        }
    }
    return table;
}

}  // namespace sx

std::vector<sx::DIE_INFO> SxUser::read_die_table()
{
    return sx::die_table(read_device_configuration_info(), base_->driver().path());
}

}  // namespace ondrel
