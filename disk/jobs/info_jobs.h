#pragma once
// The information jobs: each reads one kind of data from the drive and answers with one
// status message carrying it as record text.

#include "disk/jobs/disk_worker.h"

namespace ondrel::jobs {

// `DiskCom` jobs (user-mode session).
void _read_identify(DiskWorker& worker, const JobRequest& request);
void _collect_disk_info(DiskWorker& worker, const JobRequest& request);
void _read_smart_info(DiskWorker& worker, const JobRequest& request);
void _bad_block_table(DiskWorker& worker, const JobRequest& request);
void _read_pec_table(DiskWorker& worker, const JobRequest& request);
void _read_event_log(DiskWorker& worker, const JobRequest& request);
void _read_panic_log(DiskWorker& worker, const JobRequest& request);
void _read_unecc_table(DiskWorker& worker, const JobRequest& request);
void _read_die_table(DiskWorker& worker, const JobRequest& request);
void _get_spb_manager_information(DiskWorker& worker, const JobRequest& request);
void _check_boot_pin(DiskWorker& worker, const JobRequest& request);
void _check_health(DiskWorker& worker, const JobRequest& request);
void _get_ftl_configuration_info(DiskWorker& worker, const JobRequest& request);
void _get_vpd_info(DiskWorker& worker, const JobRequest& request);

// `DiskBCom` jobs (loader session).
void loader_collect_disk_info(DiskWorker& worker, const JobRequest& request);
void loader_read_panic_log(DiskWorker& worker, const JobRequest& request);
void loader_check_boot_pin(DiskWorker& worker, const JobRequest& request);

}  // namespace ondrel::jobs
