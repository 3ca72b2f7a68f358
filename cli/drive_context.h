#pragma once
// What every drive command stands on: the working folder entered (and left again), the platform
// installed, the main log ("MAIN.DEBUG", sealed as the window's), and the drives of one scan.

#include "cli/cli_command.h"
#include "cli/drive_options.h"
#include "workflow/drive_scan.h"
#include "utils/folder_lock.h"
#include "workflow/main_log.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::cli {

// The working folder of --demo without --workdir: "ondrel-demo-work" beside the folder that holds
// the program (build/ondrel-demo-work for build/release/ondrel-cli, the folder `make demo` uses),
// whatever folder the command is started in.
QString demo_working_folder();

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
    // Enters the working folder, takes its lock (one process works in a folder at a time) and
    // installs the platform; std::runtime_error when the folder cannot be entered, folder_in_use
    // naming the holder when another process works in it.
    explicit DriveContext(const DriveOptions& options);
    // Lets the drives go, finishes the platform (the demo switches its computer off) and goes back
    // to the folder the command started in. What went wrong with the command's records (a log
    // that could not be written, drive states not kept) is handed to guarded_drive_command, which
    // reports it and fails the command.
    ~DriveContext();
    DriveContext(const DriveContext&) = delete;
    DriveContext& operator=(const DriveContext&) = delete;

    void log(const QString& line);
    MainLog& main_log() { return *log_; }
    // A record of the command that could not be written (a job's log): "<what>: <error>".
    void add_record_failure(const std::string& failure);

    // Scans the bus as the window does; every step goes to the main log.
    void scan();
    const ScannedDrives& scanned() const { return drives_; }
    // Every drive of the scan: system disks, then user mode, then loader mode, each by serial.
    std::vector<FoundDrive> all() const;
    // The drive with this serial number or node ("/dev/nvme0" or "nvme0").
    FoundDrive find(const std::string& serial_or_node) const;

private:
    QString start_folder_;
    std::optional<FolderLock> lock_;
    std::function<std::vector<std::string>()> finish_platform_;
    std::vector<std::string> record_failures_;
    std::optional<MainLog> log_;
    ScannedDrives drives_;
};

// Runs a drive command body: usage errors stay usage errors, anything else thrown is a failure
// reported on stderr (exit 1), and with `json` also as one JSON document on stdout,
// {"command", "error"} (docs/json/error.schema.json). Records of the command that could not be
// written are named on stderr at the end, and a command that succeeded otherwise then fails
// (exit 1).
int guarded_drive_command(const std::string& name, CliStreams& streams, bool json, const std::function<int()>& body);

}  // namespace ondrel::cli
