#pragma once
// What every drive command stands on: the working folder entered (and left again), the platform
// installed, the main log ("MAIN.DEBUG", sealed as the window's), and the drives of one scan.

#include "cli/cli_command.h"
#include "cli/drive_options.h"
#include "workflow/drive_scan.h"
#include "workflow/main_log.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::cli {

// The working folder of the demo when run from the repository's root, as `make demo` does.
inline constexpr const char* DEMO_WORKDIR = "build/ondrel-demo-work";

// A drive of the scan: its worker and the group the scan filed it in.
struct FoundDrive {
    std::shared_ptr<DiskWorker> worker;
    std::string group;  // "system", "user" or "loader"
};

// No drive of the scan has that serial number or node.
class drive_not_found : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DriveContext {
public:
    // Enters the working folder and installs the platform; std::runtime_error when the folder
    // cannot be entered.
    explicit DriveContext(const DriveOptions& options);
    // Goes back to the folder the command started in.
    ~DriveContext();
    DriveContext(const DriveContext&) = delete;
    DriveContext& operator=(const DriveContext&) = delete;

    void log(const QString& line);
    MainLog& main_log() { return *log_; }

    // Scans the bus as the window does; every step goes to the main log.
    void scan();
    const ScannedDrives& scanned() const { return drives_; }
    // Every drive of the scan: system disks, then user mode, then loader mode, each by serial.
    std::vector<FoundDrive> all() const;
    // The drive with this serial number or node ("/dev/nvme0" or "nvme0").
    FoundDrive find(const std::string& serial_or_node) const;

private:
    QString start_folder_;
    std::function<std::vector<std::string>()> finish_platform_;
    std::optional<MainLog> log_;
    ScannedDrives drives_;
};

// Runs a drive command body: usage errors stay usage errors, anything else thrown is a failure
// reported on stderr (exit 1).
int guarded_drive_command(const std::string& name, CliStreams& streams, const std::function<int()>& body);

}  // namespace ondrel::cli
