#include "disk/disk_user.h"

namespace ondrel {

std::unique_ptr<DiskSession> DiskUser(const std::string& name)
{
    auto base = std::make_unique<DiskBase>(name);
    throw report_tool_error("no user session for bus type (" + base->driver().bus_type() + ")");
}

std::unique_ptr<DiskSession> DiskLoader(const std::string& name)
{
    auto base = std::make_unique<DiskBase>(name);
    throw report_tool_error("no loader session for bus type (" + base->driver().bus_type() + ")");
}

}  // namespace ondrel
