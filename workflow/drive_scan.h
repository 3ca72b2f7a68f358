#pragma once

#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/session.h"
#include "workflow/log_line.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

using SessionFactory = std::function<std::unique_ptr<DiskSession>(const std::string& name)>;

// How a device path is opened as a drive of the maker: first in user mode, then as a loader.
struct SessionFactories {
    SessionFactory user;
    SessionFactory loader;
};

// The factories of module `disk_user`.
SessionFactories disk_user_factories();

// Workers by serial number, in ascending order of the serial numbers.
template <typename Worker>
using WorkerMap = std::map<QString, std::shared_ptr<Worker>>;

// A listed device that opened neither in user mode nor as a loader, with the two failures.
struct LeftOutDevice {
    QString path;
    QString user_failure;
    QString loader_failure;
};

struct ScannedDrives {
    WorkerMap<DiskCom> system_disk;       // the drives holding "/" or "/boot"
    WorkerMap<DiskCom> disks;             // user mode
    WorkerMap<DiskBCom> bdisks;           // loader mode
    std::vector<LeftOutDevice> left_out;  // in list order
};

// Re-enumerates the NVMe controllers, lists the device nodes and opens each one in user mode,
// then as a loader. Several devices are opened at once, each on a thread of its own; the drives
// are filed and their log lines written in list order once all are done, on the calling thread
// (which makes the workers). A path that is a system disk's node and opens in user mode is filed
// as a system disk; drives that open in neither mode are left out. Every step goes to the log.
ScannedDrives scan_drives(const SessionFactories& factories, const LogLine& log);

}  // namespace ondrel
