#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

std::string SxUser::health_conditon()
{
    ATA_TASKFILE registers{};
    base_->ctrl_vendor(ATA_VU_HEALTH_CONDITION, 0, 0, &registers);
    switch (registers.lbal) {
    case 0:
        return "good";
    case 1:
        return "warning";
    case 2:
        return "bad";
    default:
        return "unknown";
    }
}

}  // namespace ondrel
