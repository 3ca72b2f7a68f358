#include "disk/jobs/disk_bcom.h"

#include "disk/jobs/download_jobs.h"
#include "disk/jobs/info_jobs.h"
#include "disk/jobs/jfs_job.h"

namespace ondrel {

DiskBCom::DiskBCom(std::string disk_name, std::string serial_number, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), false, parent)
{}

std::vector<DiskWorker::Command> DiskBCom::commands()
{
    return {
        {"panic", bind(jobs::loader_read_panic_log)},   {"check-pin", bind(jobs::loader_check_boot_pin)},
        {"info", bind(jobs::loader_collect_disk_info)}, {"dnld", bind(jobs::loader_download)},
        {"jfs", bind(jobs::loader_read_jfs_log)},
    };
}

}  // namespace ondrel
