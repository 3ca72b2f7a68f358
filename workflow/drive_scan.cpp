#include "workflow/drive_scan.h"

#include "disk/disk_driver.h"
#include "disk/disk_user.h"
#include "disk/errors.h"
#include "disk/platform/device.h"
#include "disk/record/render.h"
#include "utils/parallel_for.h"

#include <QStringList>

#include <exception>
#include <vector>

namespace ondrel {
namespace {

// Real drives answer a scan in tens of milliseconds each: a bay of them is opened this many at a
// time rather than one after the other.
constexpr std::size_t DRIVES_OPENED_AT_ONCE = 8;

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

// What opening one listed device gave: the mode it opened in, and the log lines of the tries in
// the order they were made.
struct ProbeOutcome {
    enum class Opened { user, loader, neither };
    Opened opened = Opened::neither;
    std::string serial;
    QString user_failure;
    QString loader_failure;
    QStringList log_lines;
};

// Opens one device in user mode, then as a loader. Runs beside the probes of other devices.
class DriveProbe {
public:
    DriveProbe(const SessionFactories& factories, const std::string& path, bool system)
        : factories_(factories), path_(path), system_(system)
    {}

    ProbeOutcome probe()
    {
        if (!open_user()) {
            open_loader();
        }
        return std::move(outcome_);
    }

private:
    bool open_user()
    {
        try {
            const auto session = factories_.user(path_);
            outcome_.serial = session->serial_number();
            const QString line = QStringLiteral("DiskUser(%1, %2) bus type is %3")
                                     .arg(text(path_), text(outcome_.serial), bus_type_of(*session));
            outcome_.log_lines << (system_ ? QStringLiteral("System Disk: ") + line : line);
            outcome_.opened = ProbeOutcome::Opened::user;
            return true;
        } catch (...) {
            outcome_.user_failure = describe_current_failure();
            outcome_.log_lines << failure_line("DiskUser", path_, outcome_.user_failure);
            return false;
        }
    }

    void open_loader()
    {
        try {
            const auto session = factories_.loader(path_);
            outcome_.serial = session->serial_number();
            outcome_.log_lines << QStringLiteral("DiskLoader(%1, %2) bus_type(%3)")
                                      .arg(text(path_), text(outcome_.serial), bus_type_of(*session));
            outcome_.opened = ProbeOutcome::Opened::loader;
        } catch (...) {
            outcome_.loader_failure = describe_current_failure();
            outcome_.log_lines << failure_line("DiskLoader", path_, outcome_.loader_failure);
        }
    }

    const SessionFactories& factories_;
    const std::string& path_;
    const bool system_;
    ProbeOutcome outcome_;
};

// Files the probed device as the scan's result, with a worker made on the calling thread.
void file_drive(const std::string& path, bool system, const ProbeOutcome& outcome, ScannedDrives& drives)
{
    const QString serial = text(outcome.serial);
    switch (outcome.opened) {
    case ProbeOutcome::Opened::user:
        if (system) {
            drives.system_disk[serial] = std::make_shared<DiskCom>(path, outcome.serial, true);
        } else {
            drives.disks[serial] = std::make_shared<DiskCom>(path, outcome.serial);
        }
        return;
    case ProbeOutcome::Opened::loader:
        drives.bdisks[serial] = std::make_shared<DiskBCom>(path, outcome.serial);
        return;
    case ProbeOutcome::Opened::neither:
        drives.left_out.push_back({text(path), outcome.user_failure, outcome.loader_failure});
        return;
    }
}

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

    // A drive is filed as a system disk only when its node really is one (root on md can span two).
    std::vector<bool> system(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index)
        system[index] = device::is_system_disk_node(paths[index]);
    std::vector<ProbeOutcome> outcomes(paths.size());
    parallel_for(paths.size(), DRIVES_OPENED_AT_ONCE, [&](std::size_t index) {
        outcomes[index] = DriveProbe(factories, paths[index], system[index]).probe();
    });

    ScannedDrives drives;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        for (const QString& line : outcomes[index].log_lines)
            log(line);
        file_drive(paths[index], system[index], outcomes[index], drives);
    }
    return drives;
}

}  // namespace ondrel
