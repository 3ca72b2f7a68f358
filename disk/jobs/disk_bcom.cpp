#include "disk/jobs/disk_bcom.h"

#include "disk/errors.h"
#include "disk/jobs/download_jobs.h"
#include "disk/jobs/info_jobs.h"
#include "disk/jobs/jfs_job.h"

namespace ondrel {

DiskBCom::DiskBCom(std::string disk_name, std::string serial_number, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), false, parent)
{
}

std::vector<DiskWorker::Command> DiskBCom::commands()
{
    const auto job = [this](void (*body)(DiskWorker&, const JobRequest&)) {
        return [this, body](const JobRequest& request) { body(*this, request); };
    };
    return {
        {"panic", job(jobs::loader_read_panic_log)},
        {"check-pin", job(jobs::loader_check_boot_pin)},
        {"info", job(jobs::loader_collect_disk_info)},
        {"dnld", job(jobs::loader_download)},
        {"jfs", job(jobs::loader_read_jfs_log)},
    };
}

}  // namespace ondrel
