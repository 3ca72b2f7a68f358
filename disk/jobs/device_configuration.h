#pragma once
// The device configuration record's fields that jobs read, in one shape for both families.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace ondrel {

struct DeviceConfiguration {
    std::uint32_t channel_number = 0;
    std::uint32_t ce_number = 0;
    std::uint32_t lun_number = 0;
    std::uint32_t block_number = 0;
    std::uint32_t plane_number = 0;
    std::uint32_t page_number = 0;
    std::uint32_t page_size = 0;
    std::uint32_t spare_page_size = 0;
    std::uint32_t bit_per_cell = 0;
    std::uint32_t total_raw_size = 0;
    std::array<std::uint32_t, 5> flash_id{};
    std::string board_config;  // the configuration identifier as text
    std::uint32_t die_number = 0;
    std::uint32_t au_size = 0;
    std::uint32_t raid_config = 0;
};

// The 8-byte configuration identifier up to its first zero byte, undecodable bytes dropped,
// every carriage return read as the letter "M".
std::string board_config_text(const char* identifier, std::size_t size);

// The fields of a family's device configuration record, which both families name alike.
template <typename DeviceRecord>
DeviceConfiguration configuration_of(const DeviceRecord& record)
{
    DeviceConfiguration configuration;
    configuration.channel_number = record.channel_number;
    configuration.ce_number = record.ce_number;
    configuration.lun_number = record.lun_number;
    configuration.block_number = record.block_number;
    configuration.plane_number = record.plane_number;
    configuration.page_number = record.page_number;
    configuration.page_size = record.page_size;
    configuration.spare_page_size = record.spare_page_size;
    configuration.bit_per_cell = record.bit_per_cell;
    configuration.total_raw_size = record.total_raw_size;
    std::copy(std::begin(record.flash_id), std::end(record.flash_id), configuration.flash_id.begin());
    configuration.board_config = board_config_text(record.config_id, sizeof record.config_id);
    configuration.die_number = record.die_number;
    configuration.au_size = record.au_size;
    configuration.raid_config = record.raid_config;
    return configuration;
}

}  // namespace ondrel
