#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

namespace {
constexpr std::uint32_t PLANES_WHEN_UNSET = 2;
}

sx::ATA_USER_DEVICE_INFO SxUser::read_device_configuration_info()
{
    sx::ATA_USER_DEVICE_INFO info{};
    base_->read_vendor(ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, info);
    if (info.plane_number == 0) {
        info.plane_number = PLANES_WHEN_UNSET;
    }
    return info;
}

}  // namespace ondrel
