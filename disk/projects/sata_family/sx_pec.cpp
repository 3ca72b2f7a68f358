/*
 * Reads the drive's program/erase counts, either as a whole table with one entry per block or as
 * single maximum, minimum and average figures that come back in the ATA registers.
 */
#include "disk/disk_cmd.h"
#include "disk/projects/record_limits.h"
#include "disk/projects/sata_family/sx_registers.h"
#include "disk/projects/sata_family/sx_user.h"

#include <cstring>

namespace ondrel {

namespace {
constexpr int MAXIMUM_PEC = 2;
constexpr int AVERAGE_PEC = 3;
constexpr int MINIMUM_PEC = 8;
}  // namespace

Value SxUser::read_pec_table()
{
    const std::uint32_t blocks = read_device_configuration_info().block_number;
    // Checked before the count sizes a buffer or a transfer.
    limits::require_at_most(base_->driver().path(), "block_number", blocks, limits::PEC_TABLE_BLOCKS);
    ATA_TASKFILE registers{};
    // The drive returns the table's memory address in the registers; the read below needs it, so
    // this command comes first.
    base_->ctrl_vendor(ATA_VU_GET_PEC_ADDR, 0, 0, &registers);
    const std::size_t table_bytes = 2 * static_cast<std::size_t>(blocks);
    Items counts;
    if (table_bytes == 0) {
        return Value::list(std::move(counts));  // a zero-length transfer would mean 65536 sectors
    }
    // The buffer may be longer than the table; the loop stops at table_bytes, so the excess never
    // becomes a count.
    Bytes table(base_->disk().aligned(table_bytes), 0);
    base_->read_vendor(ATA_VU_READ_MEM, 0, sx::register_address(registers), table);
    counts.reserve(blocks);
    for (std::size_t offset = 0; offset < table_bytes; offset += 2) {
        std::uint16_t count = 0;
        std::memcpy(&count, table.data() + offset, sizeof count);
        counts.emplace_back(count);
    }
    return Value::list(std::move(counts));
}

int SxUser::read_pec_value(int sub_command)
{
    ATA_TASKFILE registers{};
    base_->ctrl_vendor(ATA_VU_GET_PEC_VALUE, sub_command, 0, &registers);
    // Registers prelbal 0x01 and lbah 0x2C give 0x012C, or 300.
    return static_cast<int>(sx::register_value(registers));
}

int SxUser::get_max_pec_value()
{
    return read_pec_value(MAXIMUM_PEC);
}

int SxUser::get_min_pec_value()
{
    return read_pec_value(MINIMUM_PEC);
}

int SxUser::get_average_pec_value()
{
    return read_pec_value(AVERAGE_PEC);
}

void SxUser::save_pec_table()
{
    base_->ctrl_vendor(ATA_VU_SAVE_PEC_TABLE, 0, 0);
}

}  // namespace ondrel
