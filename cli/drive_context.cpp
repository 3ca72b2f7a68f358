#include "cli/drive_context.h"

#include "cli/drive_platform.h"
#include "utils/installed_keys.h"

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
    return options.demo ? QString::fromLatin1(DEMO_WORKDIR) : QString();
}

bool same_node(const std::string& node, const std::string& wanted)
{
    return node == wanted || node == "/dev/" + wanted;
}

}  // namespace

DriveContext::DriveContext(const DriveOptions& options) : start_folder_(QDir::currentPath())
{
    const QString folder = working_folder(options);
    if (!folder.isEmpty()) {
        if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
            throw std::runtime_error("cannot work in the folder " + folder.toStdString());
        }
    }
    InstalledPlatform platform = drive_platform().install(options.demo);
    finish_platform_ = std::move(platform.finish);
    log_.emplace(installed_keys().vda_key);
    for (const std::string& note : platform.notes) {
        log(QString::fromStdString(note));
    }
}

DriveContext::~DriveContext()
{
    drives_ = {};  // the workers end before the platform is finished and the folder changes back
    if (finish_platform_) {
        for (const std::string& note : finish_platform_()) {
            log(QString::fromStdString(note));
        }
    }
    QDir::setCurrent(start_folder_);
}

void DriveContext::log(const QString& line) { log_->create_log(line); }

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
        if (drive.worker->serial_number() == serial_or_node || same_node(drive.worker->disk_name(), serial_or_node)) {
            return drive;
        }
    }
    throw drive_not_found("no drive of the maker with the serial number or node '" + serial_or_node + "'");
}

int guarded_drive_command(const std::string& name, CliStreams& streams, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const usage_error&) {
        throw;
    } catch (const std::exception& error) {
        streams.err << "ondrel-cli " << name << ": " << error.what() << "\n";
        return EXIT_FAILURE_STATUS;
    }
}

}  // namespace ondrel::cli
