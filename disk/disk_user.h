#pragma once
// Module `disk_user`: the factories that open a drive as the session of its family and mode.
// The session constructors are the mode gates: a drive that does not run the expected
// firmware makes the constructor, and so the factory, fail.

#include "disk/session.h"

#include <memory>
#include <string>

namespace ondrel {

// User firmware: `VtUser` on the NVMe bus, `SxUser` on the SCSI bus.
std::unique_ptr<DiskSession> DiskUser(const std::string& name);
// Loader firmware: `VtLoader` on the NVMe bus, `SxLoader` on the SCSI bus.
std::unique_ptr<DiskSession> DiskLoader(const std::string& name);

}  // namespace ondrel
