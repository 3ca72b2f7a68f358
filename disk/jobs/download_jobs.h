#pragma once
// The firmware download jobs ("dnld" and its variants) of both workers, and the identity
// writes that finish an upgrade ("set.model-name", the product-version write and check).

#include "disk/jobs/disk_worker.h"

namespace ondrel::jobs {

// Format-time estimates (seconds) of the incompatible procedures.
int same_config_format_time(std::uint32_t block_count);       // int(35 × blocks ÷ 1000) + 40
int different_config_format_time(std::uint32_t block_count);  // int(32 × blocks ÷ 1000) + 40

// `DiskCom`: the four procedures, chosen by the options of the command text.
void user_download(DiskWorker& worker, const JobRequest& request);
// `DiskBCom`: compatible, or incompatible with "-f".
void loader_download(DiskWorker& worker, const JobRequest& request);
// "set.model-name": model name, serial number and, with a third argument, product version.
void _write_model_name(DiskWorker& worker, const JobRequest& request);

}  // namespace ondrel::jobs
