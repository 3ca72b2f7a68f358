#include "disk/projects/nvme_family/vt_user.h"

#include "disk/disk_cmd.h"
#include "disk/errors.h"
#include "disk/projects/panic_log.h"
#include "disk/projects/unlock_handshake.h"
#include "disk/projects/nvme_family/vt_bad_blocks.h"
#include "disk/projects/nvme_family/vt_build_info.h"
#include "disk/projects/nvme_family/vt_device_info.h"
#include "disk/projects/nvme_family/vt_die_table.h"
#include "disk/projects/nvme_family/vt_event_log.h"
#include "disk/projects/nvme_family/vt_generations.h"
#include "disk/projects/nvme_family/vt_jfs_log.h"
#include "disk/projects/nvme_family/vt_pec.h"
#include "disk/projects/nvme_family/vt_smart.h"
#include "disk/projects/nvme_family/vt_text.h"
#include "disk/projects/nvme_family/vt_user_commands.h"
#include "disk/projects/bad_block_address.h"

namespace ondrel {

using namespace vt;

namespace {

constexpr std::size_t HEALTH_ANSWER_SIZE = 4096;
constexpr std::size_t PANIC_SIZE_BUFFER = 4096;
constexpr std::size_t VPD_ANSWER_SIZE = 4096;

std::string text_entry(const Record& record, const char* key)
{
    const Value* value = record.find(key);
    return value != nullptr && value->is_text() ? value->as_text() : std::string();
}

}  // namespace

VtUser::VtUser(std::unique_ptr<DiskBase> base) : DiskSession(std::move(base)), release_([this] { lock_vendor(); })
{
    idfy_ = base_->read_identify();
    release_.unlock([this] { unlock_vendor(); });
    Record information = read_build_info();
    if (information.empty()) {
        throw report_io_error("get build info fail");
    }
    const std::string firmware_name = text_entry(information, "firmware name");
    if (!firmware_name.empty()) {
        project_ = upper_ascii(firmware_name);
        if (text_entry(information, "firmware type") == "loader") {
            throw report_device_error(-1);
        }
    } else {
        information = project_from_device_info();
    }
    for (const RecordEntry& entry : information) {
        idfy_.set(entry.key, entry.value);
    }
    serial_number_ = idfy_.at("serial number").as_text();
}

Record VtUser::project_from_device_info()
{
    Record information = read_device_info();
    const std::string mark = upper_ascii(utf8_characters(text_entry(information, "firmware version"), 2, 2));
    project_ = mark == "P3" || mark == "K8" ? mark : "N7";
    return information;
}

void VtUser::unlock_vendor()
{
    nvme_unlock_vendor(*base_);
}

void VtUser::lock_vendor()
{
    nvme_lock_vendor(*base_);
}

SmartData VtUser::read_smart()
{
    return base_->read_smart();
}

Record VtUser::read_device_info()
{
    NVME_DEVICE_INFO info{};
    base_->read_vendor(NVME_VU_GET_DEVICE_INFO, 3, 0, info);
    return device_info_record(info);
}

USER_DEVICE_INFO VtUser::read_device_configuration_info()
{
    USER_DEVICE_INFO info{};
    base_->read_vendor(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, info);
    return info;
}

NVME_FTL_CONFIGURATION_INFO VtUser::get_ftl_configuration_info()
{
    NVME_FTL_CONFIGURATION_INFO info{};
    base_->read_vendor(NVME_VU_GET_FTL_CONFIGURATION_INFO, 0, 0, info);
    return info;
}

Record VtUser::read_build_info()
{
    try {
        return read_labelled_build_info(*base_, OtherFirmwareType::adds_nothing);
    } catch (const std::exception&) {
        // Older firmware answers the structured format.
    }
    return read_structured_build_info(*base_);
}

std::string VtUser::health_conditon()
{
    Bytes answer(HEALTH_ANSWER_SIZE, 0);
    base_->read_vendor(NVME_VU_HEALTH_CONDITION, 0, 0, answer);
    return health_text(answer);
}

Bytes VtUser::get_get_vpd_info()
{
    Bytes answer(VPD_ANSWER_SIZE, 0);
    base_->read_vendor(NVME_VU_GET_VPD_INFO, 0, 0, answer);
    return answer;
}

GET_SPB_MANAGER_INFORMATION VtUser::get_spb_manager_information()
{
    GET_SPB_MANAGER_INFORMATION info{};
    base_->read_vendor(NVME_VU_GET_SPB_MANAGER_INFO, 0, 0, info);
    return info;
}

std::pair<bool, std::string> VtUser::read_console_log(std::uint64_t offset)
{
    auto log = std::make_unique<CONSOLE_LOG>();
    base_->read_vendor(NVME_VU_READ_CONSOLE_LOG, 0, offset, *log);
    return console_log_piece(*log);
}

void VtUser::download_microcode(const Bytes& file, const std::string& version)
{
    release_.clear();
    base_->download_microcode(file, version);
}

void VtUser::write_identify(const std::string& target, const std::string& text)
{
    IdentityWrite write = identity_write(target, text);
    base_->write_vendor(NVME_VU_SET_DEVICE_INFO, write.sub, 0, write.buffer);
}

void VtUser::low_level_format(bool keep)
{
    base_->ctrl_vendor(NVME_VU_LOW_LEVEL_FORMAT, keep ? 1 : 0, 0);
}

void VtUser::mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush)
{
    base_->ctrl_vendor(NVME_VU_MARK_BAD_BLOCK, 0, bad_block_lba(die, plane, block, flush));
}

void VtUser::save_pec_table()
{
    base_->ctrl_vendor(NVME_VU_SAVE_PEC_TABLE, 0, 0);
}

void VtUser::reboot()
{
    release_.clear();
    base_->ctrl_vendor(NVME_VU_REBOOT, 0, 0);
}

void VtUser::delete_file(const std::string& name)
{
    for (const DeleteCommand& command : delete_file_commands(name, generation().separate_table_deletes)) {
        try {
            base_->ctrl_vendor(NVME_VU_DELETE_FILE, command.sub, 0);
        } catch (const std::exception&) {
            if (!command.ignore_error) {
                throw;
            }
        }
    }
}

Record VtUser::read_internal_smart()
{
    return vt::read_internal_smart(*base_, generation().smart_downgrade_rows);
}

Record VtUser::read_runtime_smart()
{
    return read_p4_smart(*base_, P4Snapshot::runtime);
}

Record VtUser::read_last_time_smart()
{
    return read_p4_smart(*base_, P4Snapshot::last_time);
}

Record VtUser::read_total_smart()
{
    return read_p4_smart(*base_, P4Snapshot::total);
}

Record VtUser::read_life_time_smart()
{
    return read_p4_smart(*base_, P4Snapshot::life_time);
}

Value VtUser::read_bbt(int table, int count_command)
{
    switch (generation().bad_blocks) {
    case BadBlockTransfer::size_query:
        return read_size_query_bbt(*base_, table);
    case BadBlockTransfer::counted:
        return read_counted_bbt(*base_, count_command, table);
    case BadBlockTransfer::single_transfer:
        break;
    }
    return read_single_transfer_bbt(*base_, table);
}

Value VtUser::read_factory_bbt()
{
    return read_bbt(BBT_FACTORY, BBT_FACTORY_COUNT);
}

Value VtUser::read_total_bbt()
{
    return read_bbt(BBT_TOTAL, BBT_TOTAL_COUNT);
}

Value VtUser::read_grown_bbt()
{
    return read_size_query_bbt(*base_, BBT_GROWN);
}

Value VtUser::read_pec_table()
{
    switch (generation().pec) {
    case PecTransfer::size_query:
        return read_p4_pec_table(*base_);
    case PecTransfer::counted:
        return read_k8_pec_table(*base_, read_device_configuration_info().block_number);
    case PecTransfer::drive_memory:
        break;
    }
    const std::uint32_t address = read_pec_address(*base_);
    return read_memory_pec_table(*base_, address, read_device_configuration_info().block_number);
}

std::uint16_t VtUser::get_max_pec_value()
{
    return read_pec_value(*base_, PEC_VALUE_MAX);
}

std::uint16_t VtUser::get_min_pec_value()
{
    return read_pec_value(*base_, PEC_VALUE_MIN);
}

std::uint16_t VtUser::get_average_pec_value()
{
    return read_pec_value(*base_, PEC_VALUE_AVERAGE);
}

PEC_OVERVIEW VtUser::read_pec_overview()
{
    return vt::read_pec_overview(*base_);
}

std::optional<std::string> VtUser::read_panic_log()
{
    return ondrel::read_panic_log(*base_, PanicLogReader{NVME_VU_PANIC_INFO, PANIC_SIZE_BUFFER, std::nullopt});
}

Record VtUser::read_event_log()
{
    return vt::read_event_log(*base_);
}

Value VtUser::read_die_table()
{
    if (generation().dies == DieSource::reported) {
        return read_p4_die_table(*base_);
    }
    return die_table_from_geometry(read_device_configuration_info(), base_->driver().path());
}

Value VtUser::read_unecc_table()
{
    return Value("");
}

std::uint32_t VtUser::read_jfs_log_size(int index)
{
    require_jfs_support(generation().jobs);
    return vt::read_jfs_log_size(*base_, index);
}

std::string VtUser::read_jfs_log(int index, std::uint64_t offset, std::size_t length)
{
    require_jfs_support(generation().jobs);
    return vt::read_jfs_log(*base_, index, offset, length, JfsText::lenient);
}

}  // namespace ondrel
