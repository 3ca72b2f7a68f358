#include "disk/jobs/disk_com.h"

#include "disk/jobs/download_jobs.h"
#include "disk/jobs/info_jobs.h"
#include "disk/jobs/jfs_job.h"

namespace ondrel {

DiskCom::DiskCom(std::string disk_name, std::string serial_number, bool is_system_disk, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), is_system_disk, parent)
{}

std::vector<DiskWorker::Command> DiskCom::commands()
{
    return {
        {"dnld", bind(jobs::user_download)},
        {"info", bind(jobs::_collect_disk_info)},
        {"smart", bind(jobs::_read_smart_info)},
        {"bbt", bind(jobs::_bad_block_table)},
        {"pec", bind(jobs::_read_pec_table)},
        {"event", bind(jobs::_read_event_log)},
        {"panic", bind(jobs::_read_panic_log)},
        {"unecc", bind(jobs::_read_unecc_table)},
        {"die", bind(jobs::_read_die_table)},
        {"spb", bind(jobs::_get_spb_manager_information)},
        {"set.model-name", bind(jobs::_write_model_name)},
        {"identify", bind(jobs::_read_identify)},
        {"check-pin", bind(jobs::_check_boot_pin)},
        {"health", bind(jobs::_check_health)},
        {"ftl", bind(jobs::_get_ftl_configuration_info)},
        {"vpd", bind(jobs::_get_vpd_info)},
        {"jfs", bind(jobs::_read_jfs_log)},
    };
}

}  // namespace ondrel
