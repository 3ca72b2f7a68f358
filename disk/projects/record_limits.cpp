#include "disk/projects/record_limits.h"

#include "disk/errors.h"

namespace ondrel::limits {

namespace {
std::string on_device(const std::string& device)
{
    return device.empty() ? std::string() : device + ": ";
}
}  // namespace

void require_at_most(const std::string& device, const std::string& field, std::uint64_t value, std::uint64_t limit)
{
    if (value > limit) {
        throw report_tool_error(on_device(device) + field + " " + std::to_string(value) +
                                " is above the plausible limit of " + std::to_string(limit));
    }
}

void require_nonzero(const std::string& device, const std::string& field, std::uint64_t value)
{
    if (value == 0) {
        throw report_tool_error(on_device(device) + field + " is 0");
    }
}

void require_die_geometry(const std::string& device, std::uint64_t channels, std::uint64_t chip_enables,
                          std::uint64_t units, std::uint64_t dies)
{
    const struct {
        const char* field;
        std::uint64_t value;
    } factors[] = {{"channel_number", channels}, {"ce_number", chip_enables}, {"lun_number", units}};
    for (const auto& factor : factors) {
        require_nonzero(device, factor.field, factor.value);
        require_at_most(device, factor.field, factor.value, DIE_TABLE_FACTOR);
    }
    require_at_most(device, "die_number", dies, DIES);
}

}  // namespace ondrel::limits
