/*
 * Sorts the listed disks into system disk, other disks, loader disks and those left out, by trying
 * to open each one. A path is tried with the user factory first and with the loader factory only
 * when that throws. Failures become log lines and stored texts, so one bad drive does not stop the
 * scan.
 */
#include "app/drive_scan.h"

#include "disk/disk_driver.h"
#include "disk/disk_user.h"
#include "disk/record/render.h"

#include <exception>
#include <vector>

namespace ondrel {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The failure's description, whatever was thrown.
QString describe_current_failure() {
  // Rethrows the exception being handled to find its type, so this may be called only from inside
  // a catch block.
  try {
    throw;
  } catch (const std::exception& error) {
    return text(error.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

QString bus_type_of(DiskSession& session) { return text(session.base().driver().bus_type()); }

class DriveProbe {
 public:
  DriveProbe(const SessionFactories& factories, const LogLine& log, ScannedDrives& drives)
      : factories_(factories), log_(log), drives_(drives) {}

  void probe(const std::string& path, bool first) {
    if (open_user(path, first)) return;
    if (open_loader(path)) return;
    // Both texts belong to this path, since each failed attempt has just overwritten its own.
    drives_.left_out.push_back({text(path), user_failure_, loader_failure_});
  }

 private:
  bool open_user(const std::string& path, bool first) {
    try {
      const auto session = factories_.user(path);
      // Serial number and bus type are read before anything is stored, so a failure in either
      // leaves no entry. Entries are keyed by serial number: a later drive with the same one
      // replaces the earlier.
      const QString serial = text(session->serial_number());
      const QString bus = bus_type_of(*session);
      if (first) {
        drives_.system_disk[serial] = std::make_shared<DiskCom>(path, session->serial_number(), true);
        log_(QStringLiteral("System Disk: DiskUser(%1, %2) bus type is %3").arg(text(path), serial, bus));
      } else {
        drives_.disks[serial] = std::make_shared<DiskCom>(path, session->serial_number());
        log_(QStringLiteral("DiskUser(%1, %2) bus type is %3").arg(text(path), serial, bus));
      }
      return true;
    } catch (...) {
      user_failure_ = describe_current_failure();
      log_(user_failure_);
      return false;
    }
  }

  bool open_loader(const std::string& path) {
    try {
      const auto session = factories_.loader(path);
      const QString serial = text(session->serial_number());
      drives_.bdisks[serial] = std::make_shared<DiskBCom>(path, session->serial_number());
      log_(QStringLiteral("DiskLoader(%1, %2) bus_type(%3)").arg(text(path), serial, bus_type_of(*session)));
      return true;
    } catch (...) {
      loader_failure_ = describe_current_failure();
      log_(loader_failure_);
      return false;
    }
  }

  // References only: the factories, the log and the result must outlive the probe.
  const SessionFactories& factories_;
  const LogLine& log_;
  ScannedDrives& drives_;
  QString user_failure_;
  QString loader_failure_;
};

}  // namespace

SessionFactories disk_user_factories() { return {DiskUser, DiskLoader}; }

ScannedDrives scan_drives(const SessionFactories& factories, const LogLine& log) {
  scan_device();
  const std::vector<std::string> paths = list_disks();
  log(QStringLiteral("List disks: %1").arg(text(render_record_text(Value::list_of(paths)))));

  ScannedDrives drives;
  DriveProbe probe(factories, log, drives);
  // Only the path listed first can become the system disk, so the order of the list matters. If it
  // opens only through the loader, it lands in `bdisks` like any other.
  for (std::size_t i = 0; i < paths.size(); ++i) probe.probe(paths[i], i == 0);
  return drives;
}

}  // namespace ondrel
