#include "disk/jobs/disk_com.h"

#include "disk/errors.h"
#include "disk/jobs/download_jobs.h"
#include "disk/jobs/info_jobs.h"
#include "disk/jobs/jfs_job.h"

namespace ondrel {

DiskCom::DiskCom(std::string disk_name, std::string serial_number, bool is_system_disk, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), is_system_disk, parent)
{
}

std::vector<DiskWorker::Command> DiskCom::commands()
{
    const auto job = [this](void (*body)(DiskWorker&, const JobRequest&)) {
        return [this, body](const JobRequest& request) { body(*this, request); };
    };
    return {
        {"dnld", job(jobs::user_download)},
        {"info", job(jobs::_collect_disk_info)},
        {"smart", job(jobs::_read_smart_info)},
        {"bbt", job(jobs::_bad_block_table)},
        {"pec", job(jobs::_read_pec_table)},
        {"event", job(jobs::_read_event_log)},
        {"panic", job(jobs::_read_panic_log)},
        {"unecc", job(jobs::_read_unecc_table)},
        {"die", job(jobs::_read_die_table)},
        {"spb", job(jobs::_get_spb_manager_information)},
        {"set.model-name", job(jobs::_write_model_name)},
        {"identify", job(jobs::_read_identify)},
        {"check-pin", job(jobs::_check_boot_pin)},
        {"health", job(jobs::_check_health)},
        {"ftl", job(jobs::_get_ftl_configuration_info)},
        {"vpd", job(jobs::_get_vpd_info)},
        {"jfs", job(jobs::_read_jfs_log)},
    };
}

}  // namespace ondrel
