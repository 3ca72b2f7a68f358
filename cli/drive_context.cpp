#include "cli/drive_context.h"

#include "cli/drive_platform.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "utils/installed_keys.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>

#include <exception>
#include <ostream>
#include <utility>

namespace ondrel::cli {

namespace {

QString working_folder(const DriveOptions& options)
{
    if (options.workdir) {
        return QString::fromStdString(*options.workdir);
    }
    return options.demo ? demo_working_folder() : QString();
}

// What went wrong with the records of the drive commands run on this thread, for
// guarded_drive_command to report once the command's context has ended.
thread_local std::vector<std::string> unreported_record_failures;
// The warnings of the platform's set-up (the demo's drive states not usable, ...), told on
// stderr as well as in the main log once the command has ended.
thread_local std::vector<std::string> untold_platform_warnings;

bool same_node(const std::string& node, const std::string& wanted)
{
    return node == wanted || node == "/dev/" + wanted;
}

// Serial numbers are matched whatever the letter case they are typed in.
bool same_serial(const std::string& serial, const std::string& wanted)
{
    return QString::fromStdString(serial).compare(QString::fromStdString(wanted), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString demo_working_folder()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath("../ondrel-demo-work"));
}

DriveContext::DriveContext(const DriveOptions& options) : start_folder_(QDir::currentPath())
{
    const QString folder = working_folder(options);
    if (!folder.isEmpty()) {
        if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
            throw std::runtime_error("cannot work in the folder " + folder.toStdString());
        }
    }
    try {
        lock_.emplace();
    } catch (...) {
        QDir::setCurrent(start_folder_);
        throw;
    }
    InstalledPlatform platform = drive_platform().install({options.demo, options.demo_bay});
    finish_platform_ = std::move(platform.finish);
    log_.emplace(installed_keys().vda_key);
    for (const std::string& note : platform.notes) {
        log(QString::fromStdString(note));
        if (note.rfind("WARNING: ", 0) == 0 || note.rfind("ERROR: ", 0) == 0) {
            untold_platform_warnings.push_back(note);
        }
    }
}

DriveContext::~DriveContext()
{
    drives_ = {};  // the workers end before the platform is finished and the folder changes back
    if (finish_platform_) {
        for (const std::string& note : finish_platform_()) {
            log(QString::fromStdString(note));
            if (note.rfind("ERROR: ", 0) == 0) {
                record_failures_.push_back(note.substr(7));
            }
        }
    }
    log_->sync();
    if (!log_->first_write_error().isEmpty()) {
        record_failures_.insert(record_failures_.begin(),
                                "the main log could not be written: " + log_->first_write_error().toStdString());
    }
    unreported_record_failures.insert(unreported_record_failures.end(), record_failures_.begin(),
                                      record_failures_.end());
    QDir::setCurrent(start_folder_);
}

void DriveContext::add_record_failure(const std::string& failure)
{
    record_failures_.push_back(failure);
}

void DriveContext::log(const QString& line)
{
    log_->create_log(line);
}

void DriveContext::scan()
{
    drives_ = scan_drives(disk_user_factories(), [this](const QString& line) { log(line); });
}

std::vector<FoundDrive> DriveContext::all() const
{
    std::vector<FoundDrive> found;
    for (const auto& entry : drives_.system_disk) {
        found.push_back({entry.second, "system"});
    }
    for (const auto& entry : drives_.disks) {
        found.push_back({entry.second, "user"});
    }
    for (const auto& entry : drives_.bdisks) {
        found.push_back({entry.second, "loader"});
    }
    return found;
}

FoundDrive DriveContext::find(const std::string& serial_or_node) const
{
    for (const FoundDrive& drive : all()) {
        if (same_serial(drive.worker->serial_number(), serial_or_node) ||
            same_node(drive.worker->disk_name(), serial_or_node)) {
            return drive;
        }
    }
    throw drive_not_found("no drive of the maker with the serial number or node '" + serial_or_node + "'");
}

namespace {

int run_guarded(const std::string& name, CliStreams& streams, bool json, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const usage_error&) {
        throw;
    } catch (const std::exception& error) {
        streams.err << "ondrel-cli " << name << ": " << terminal_text(error.what()) << "\n";
        if (json) {
            const nlohmann::ordered_json document = {{"command", name}, {"error", error.what()}};
            streams.out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        }
        return EXIT_FAILURE_STATUS;
    }
}

}  // namespace

int guarded_drive_command(const std::string& name, CliStreams& streams, bool json, const std::function<int()>& body)
{
    // From the start: a signal during the scan (while it writes the PCI remove and rescan files)
    // or while packages are read must not end the command half way.
    const InterruptWatch interrupt;
    unreported_record_failures.clear();
    untold_platform_warnings.clear();
    const int status = run_guarded(name, streams, json, body);
    for (const std::string& warning : std::exchange(untold_platform_warnings, {})) {
        streams.err << "ondrel-cli " << name << ": " << terminal_text(warning) << "\n";
    }
    const std::vector<std::string> failures = std::exchange(unreported_record_failures, {});
    for (const std::string& failure : failures) {
        streams.err << "ondrel-cli " << name << ": " << terminal_text(failure) << "\n";
    }
    // A record that was not written undoes a success, also one that waits for a restart.
    const bool done = status == EXIT_OK || status == EXIT_RESTART_REQUIRED;
    return failures.empty() || !done ? status : EXIT_FAILURE_STATUS;
}

}  // namespace ondrel::cli
