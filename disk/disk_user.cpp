/*
 * Opens the drive as a DiskBase, then picks the session type by bus and hands the base over.
 * Ownership moves into the session; if its constructor throws, the base is destroyed and the
 * device node closed with it.
 */
#include "disk/disk_user.h"

#include "disk/projects/sata_family/sx_msic.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/projects/nvme_family/vt_misc.h"
#include "disk/projects/nvme_family/vt_user.h"

namespace ondrel {

std::unique_ptr<DiskSession> DiskUser(const std::string& name)
{
    auto base = std::make_unique<DiskBase>(name);
    if (base->driver().bus_type() == "NVME") {
        return std::make_unique<VtUser>(std::move(base));
    }
    return std::make_unique<SxUser>(std::move(base));
}

std::unique_ptr<DiskSession> DiskLoader(const std::string& name)
{
    auto base = std::make_unique<DiskBase>(name);
    if (base->driver().bus_type() == "NVME") {
        return std::make_unique<VtLoader>(std::move(base));
    }
    return std::make_unique<SxLoader>(std::move(base));
}

}  // namespace ondrel
