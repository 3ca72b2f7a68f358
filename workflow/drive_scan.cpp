#include "workflow/drive_scan.h"

#include "disk/disk_driver.h"
#include "disk/disk_user.h"
#include "disk/errors.h"
#include "disk/platform/device.h"
#include "disk/record/render.h"

#include <exception>
#include <vector>

namespace ondrel {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The failure's description, whatever was thrown, with the drive's own answer when known.
QString describe_current_failure()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return text(log_text(error));
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// A log line naming the session kind and node tried, as in
// "DiskUser /dev/nvme0: Drive report error(code: 1, status 0x4001)".
QString failure_line(const char* kind, const std::string& path, const QString& failure)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(kind), text(path), failure);
}

QString bus_type_of(DiskSession& session)
{
    return text(session.base().driver().bus_type());
}

class DriveProbe {
public:
    DriveProbe(const SessionFactories& factories, const LogLine& log, ScannedDrives& drives)
        : factories_(factories), log_(log), drives_(drives)
    {}

    void probe(const std::string& path, bool system)
    {
        if (open_user(path, system))
            return;
        if (open_loader(path))
            return;
        drives_.left_out.push_back({text(path), user_failure_, loader_failure_});
    }

private:
    bool open_user(const std::string& path, bool system)
    {
        try {
            const auto session = factories_.user(path);
            const QString serial = text(session->serial_number());
            const QString bus = bus_type_of(*session);
            if (system) {
                drives_.system_disk[serial] = std::make_shared<DiskCom>(path, session->serial_number(), true);
                log_(QStringLiteral("System Disk: DiskUser(%1, %2) bus type is %3").arg(text(path), serial, bus));
            } else {
                drives_.disks[serial] = std::make_shared<DiskCom>(path, session->serial_number());
                log_(QStringLiteral("DiskUser(%1, %2) bus type is %3").arg(text(path), serial, bus));
            }
            return true;
        } catch (...) {
            user_failure_ = describe_current_failure();
            log_(failure_line("DiskUser", path, user_failure_));
            return false;
        }
    }

    bool open_loader(const std::string& path)
    {
        try {
            const auto session = factories_.loader(path);
            const QString serial = text(session->serial_number());
            drives_.bdisks[serial] = std::make_shared<DiskBCom>(path, session->serial_number());
            log_(QStringLiteral("DiskLoader(%1, %2) bus_type(%3)").arg(text(path), serial, bus_type_of(*session)));
            return true;
        } catch (...) {
            loader_failure_ = describe_current_failure();
            log_(failure_line("DiskLoader", path, loader_failure_));
            return false;
        }
    }

    const SessionFactories& factories_;
    const LogLine& log_;
    ScannedDrives& drives_;
    QString user_failure_;
    QString loader_failure_;
};

}  // namespace

SessionFactories disk_user_factories()
{
    return {DiskUser, DiskLoader};
}

ScannedDrives scan_drives(const SessionFactories& factories, const LogLine& log)
{
    if (const auto why = device::disks_in_use_undetermined()) {
        log(QStringLiteral("Disks in use cannot be determined (%1): no PCI device is removed, only the global rescan "
                           "is requested")
                .arg(text(*why)));
    }
    scan_device();
    const std::vector<std::string> paths = list_disks();
    log(QStringLiteral("List disks: %1").arg(text(render_record_text(Value::list_of(paths)))));

    ScannedDrives drives;
    DriveProbe probe(factories, log, drives);
    // A drive is filed as a system disk only when its node really is one (root on md can span two).
    for (const auto& path : paths)
        probe.probe(path, device::is_system_disk_node(path));
    return drives;
}

}  // namespace ondrel
