/*
 * Runs one drive's upgrade as a chain of requests to its worker, where each answer reaches the one
 * handler currently listening. Preparation asks for the drive's information, then either checks
 * the pending record or selects a package; both can make the flow ready. An upgrade then downloads
 * the package, or writes the product version of a pending record and reads the information back.
 * The two chains end through end_preparation and end_job, which signal only after the log has
 * caught up. Handlers stop listening before they end a job.
 */
#include "workflow/upgrade_flow.h"

#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/download_request.h"
#include "disk/jobs/job_requests.h"
#include "disk/jobs/job_status.h"
#include "disk/record/parse.h"
#include "disk/record/render.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_selection.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"

#include <exception>
#include <utility>

namespace ondrel {

namespace {

const QString NOT_FOUND_RECORD_INFO =
    QStringLiteral("record info is incorrect, please check file \"check_%1\" under temp folder");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A missing entry and one that is not a text both come back as an empty string, so callers test
// only for empty.
std::string text_entry(const Record& record, const char* key)
{
    const Value* value = record.find(key);
    return value != nullptr && value->is_text() ? value->as_text() : std::string();
}

int int_entry(const Record& record, const char* key)
{
    return static_cast<int>(record.at(key).as_int());
}

// The progress of a final status; a status that gives none, or no whole number, ends at 100.
int final_progress(const Record& record)
{
    // A final status must still end the job, and listening has already stopped when this runs, so
    // a bad number is replaced rather than thrown: -1 and 101 both become 100, while 87 stays 87.
    const Value* value = record.find("progress");
    if (value == nullptr || !value->is_int())
        return 100;
    const auto progress = value->as_int();
    return progress < 0 || progress > 100 ? 100 : static_cast<int>(progress);
}

QString quoted_lines(const std::vector<std::string>& lines)
{
    std::string text = "[";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index != 0)
            text += ", ";
        append_quoted_text(text, lines[index]);
    }
    return qs(text + "]");
}

}  // namespace

// The serial is read through disk_, since the parameter has been moved from; this relies on disk_
// being declared before log_ and records_. Missing packages are replaced by an empty set, so files
// can be dereferenced without a null check.
UpgradeFlow::UpgradeFlow(std::shared_ptr<DiskWorker> disk, SharedPackages files_, const QString& log,
                         std::filesystem::path base, QObject* parent)
    : QObject(parent), disk_(std::move(disk)),
      files(files_ ? std::move(files_) : std::make_shared<const FoundPackages>()),
      log_(upgrade_log_file_name(disk_->serial_number()), log, base), records_(disk_->serial_number(), base)
{
    // Queued: the worker tells from its own thread, in order with its status messages.
    connect(disk_.get(), &DiskWorker::moved, this, &UpgradeFlow::on_moved);
    // The copy of the main log is written on a thread of its own: the panels of eight drives
    // prepare at once after a scan. The preparation ends once it is written, with its failure.
    log_.write_first_line_aside(this, [this] { tell_log_failure(true); });
}

UpgradeFlow::~UpgradeFlow()
{
    stop_listening();
}

void UpgradeFlow::create_log(const QString& line)
{
    // The log's create_log reports whether this write was the first to fail, so the technician
    // sees the message once and not for each later line.
    tell_log_failure(log_.create_log(line));
    if (line.startsWith(QLatin1String("WARNING")) || line.startsWith(QLatin1String("ERROR"))) {
        emit noted(line);
    }
}

void UpgradeFlow::tell_log_failure(bool first)
{
    if (first)
        show("error", "The upgrade log could not be written: " + log_.write_failure().toStdString());
}

void UpgradeFlow::listen(void (UpgradeFlow::*handler)(int, const QString&))
{
    // The old connection goes first, so at most one handler is connected to the worker's statuses.
    // On the first call listening_ is still empty, and Qt's disconnect then does nothing.
    stop_listening();
    listening_ = connect(disk_.get(), &DiskWorker::trigger, this, handler);
}

void UpgradeFlow::stop_listening()
{
    disconnect(listening_);
}

void UpgradeFlow::set_ready(bool ready)
{
    ready_ = ready;
    emit ready_changed(ready);
}

void UpgradeFlow::set_current_product_version(const std::string& version)
{
    shown_current_pv_ = version;
    emit current_product_version_changed(qs(version));
}

void UpgradeFlow::set_upgrade_product_version(const std::string& version)
{
    shown_upgrade_pv_ = version;
    emit upgrade_product_version_changed(qs(version));
}

void UpgradeFlow::show(const std::string& header, const std::string& body)
{
    emit message(qs(header), qs(body));
}

// Preparation -------------------------------------------------------------------------------

void UpgradeFlow::prepare()
{
    preparing_ = true;
    listen(&UpgradeFlow::_prepare);
    disk_->post(InfoRequest{true}.to_text());
}

void UpgradeFlow::_prepare(int code, const QString& text)
{
    create_log(QStringLiteral("=============================UPGRADE=========================================="));
    create_log(QStringLiteral("Getting current disk info..."));
    stop_listening();
    if (code != STATUS_OK) {
        create_log(QStringLiteral("ERROR: Get disk info failed, reason: %1").arg(text));
        end_preparation();
        return;
    }
    try {
        // A standard exception thrown while reading the record or choosing a package becomes log
        // lines and a flow that is not ready, and the preparation still ends below.
        prepare_from_record(text);
    } catch (const std::exception& error) {
        create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
        create_log(QStringLiteral("ERROR: Preparing disk crashed"));
        set_ready(false);
    }
    end_preparation();
}

void UpgradeFlow::end_preparation()
{
    log_.when_caught_up([this] {
        preparing_ = false;
        emit prepared();
    });
}

void UpgradeFlow::prepare_from_record(const QString& text)
{
    const Record record = parse_record(text.toStdString());
    set_current_product_version(record.at("product version").as_text());
    const std::string board_config = text_entry(record, "board config");
    current_config = board_config.empty() ? text_entry(record, "config") : board_config;
    current_fw_ver = text_entry(record, "firmware version");
    current_pv = text_entry(record, "product version");
    project = text_entry(record, "project");
    create_log(QStringLiteral("Config = %1, firmware version = %2, product version = %3, project = %4")
                   .arg(qs(current_config), qs(current_fw_ver), qs(current_pv), qs(project)));
    pending_ = records_.has_pending();
    if (pending_) {
        check_pending_record();
    } else {
        get_upgrade_files();
    }
}

void UpgradeFlow::check_pending_record()
{
    const QString serial = qs(disk_->serial_number());
    create_log(QStringLiteral("check_%1 file exist under temp folder, set product version").arg(serial));
    const std::vector<std::string> lines = records_.read_pending();
    create_log(QStringLiteral("Record msg in temp/check_%1 file are: %2").arg(serial, quoted_lines(lines)));
    // The record holds config, firmware version and product version, in that order; with fewer
    // lines none is compared and the flow is not made ready.
    if (lines.size() < 3) {
        show("info", NOT_FOUND_RECORD_INFO.arg(serial).toStdString());
        return;
    }
    // The drive must now report the config and firmware version that the record expects. A
    // difference in either is taken to mean that the earlier upgrade did not take hold, so the
    // product version is not offered for writing.
    if (lines[0] != current_config || lines[1] != current_fw_ver) {
        create_log(
            QStringLiteral("ERROR: The previous upgrade was not successful yet,board config should be %1 but %2, "
                           "fw version should be %3 but %4")
                .arg(qs(lines[0]), qs(current_config), qs(lines[1]), qs(current_fw_ver)));
        show("error", "The previous upgrade was not successful");
        return;
    }
    set_upgrade_product_version(lines[2]);
    create_log(QStringLiteral("Upgrade Product Version: %1").arg(qs(lines[2])));
    // An empty third line passes the checks above but leaves no version to write, so it does not
    // make the flow ready.
    set_ready(!lines[2].empty());
}

void UpgradeFlow::get_upgrade_files()
{
    SelectionInput input;
    input.drive = {disk_->serial_number(), current_config, current_fw_ver, current_pv};
    input.project = project;
    input.loader_mode = dynamic_cast<DiskBCom*>(disk_.get()) != nullptr;
    input.is_system_disk = disk_->is_system_disk();
    // The namespace is spelled out because the plain name would find this member function instead
    // of the selecting one.
    const UpgradeSelection selection = ondrel::get_upgrade_files(
        files->packages, input, records_, [this](const std::string& line) { create_log(qs(line)); }, files->refused);
    take_selection(selection);
}

void UpgradeFlow::take_selection(const UpgradeSelection& selection)
{
    // The selection hands back the drive's identity, which replaces the one read from the record
    // even without a target; _progress later saves these values when the drive is lost.
    current_config = selection.drive.config;
    current_fw_ver = selection.drive.firmware_version;
    current_pv = selection.drive.product_version;
    for (const PanelMessage& entry : selection.messages)
        show(entry.header, entry.body);
    if (!selection.target)
        return;
    const UpgradeTarget& target = *selection.target;
    binary = target.binary;
    loader_binary = target.loader_binary;
    compatibility = target.compatibility;
    different = target.different;
    keep_bbt = target.keep_bbt;
    upgraded_config = target.upgraded_config;
    upgraded_fw_ver = target.upgraded_fw_ver;
    upgraded_pv = target.upgraded_pv;
    set_upgrade_product_version(upgraded_pv);
    set_ready(true);
}

// Upgrade -----------------------------------------------------------------------------------

void UpgradeFlow::upgrade()
{
    // running_ is tested as well because ready_ stays true while the job runs and falls only in
    // end_job.
    if (!ready_ || running_)
        return;
    running_ = true;
    create_log(QStringLiteral("4. ---------------------------------->"));
    emit started();
    emit messages_withdrawn();
    const std::string version = shown_upgrade_pv_;
    // The records are asked again here rather than pending_. Without a pending record the package
    // is downloaded; with one, the download is over and only the product version remains to be
    // written.
    if (!records_.has_pending()) {
        listen(&UpgradeFlow::_progress);
        create_log(QStringLiteral("Start upgrade..."));
        DownloadRequest download;
        download.mode = DownloadMode{!compatibility, different};
        download.image = binary;
        download.keep = keep_bbt;
        download.version = version;
        download.config = upgraded_config;
        download.fw_ver = upgraded_fw_ver;
        download.loader_binary = loader_binary;
        disk_->post(std::move(download).to_request());
        return;
    }
    create_log(QStringLiteral("Set Product Version..."));
    listen(&UpgradeFlow::_set_product_version);
    disk_->post(ModelNameRequest{std::string(), std::string(), version}.to_request());
}

void UpgradeFlow::_progress(int code, const QString& text)
{
    // STATUS_OK marks a step of the running download, so a record that cannot be read is logged
    // and the job goes on. Any other code is final: it stops listening and ends the job as failed.
    if (code == STATUS_OK) {
        try {
            progress_record(text);
        } catch (const std::exception& error) {
            create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
        }
        return;
    }
    stop_listening();
    if (code == STATUS_UNSUPPORTED) {
        create_log(QStringLiteral("WARNING: %1").arg(text));
        show("warning", text.toStdString());
    } else if (code == STATUS_LOST_DRIVE) {
        create_log(text);
        // The drive's identity is saved from the values the selection left in the current_ fields.
        // The message is shown only when the file was written, since write_record has already
        // shown an error otherwise.
        const bool written = write_record(records_.loader_identity_path(), [this] {
            records_.write_loader_identity(current_config, current_fw_ver, current_pv);
        });
        if (written)
            show("information", text.toStdString());
    } else {
        create_log(QStringLiteral("ERROR: %1").arg(text));
        show("error", text.toStdString());
    }
    end_job(false);
}

void UpgradeFlow::progress_record(const QString& text)
{
    const Record record = parse_record(text.toStdString());
    const QString status = qs(text_entry(record, "status"));
    // The words are searched inside the status and tested in this order, so the first match wins;
    // a status with none of them is ignored. Only "reboot" ignores case: "Reboot-pv" reaches both
    // that branch and its -pv part, while "reboot-PV" misses the latter.
    if (status.contains(QLatin1String("running"))) {
        emit progress_changed(int_entry(record, "progress"));
    } else if (status.contains(QLatin1String("blocking"))) {
        emit blocking(int_entry(record, "start"), int_entry(record, "end"), int_entry(record, "time"));
    } else if (status.contains(QLatin1String("finished"))) {
        stop_listening();
        emit progress_changed(final_progress(record));
        // A failed deletion is only logged, as the download itself has succeeded.
        on_record_files([this] { records_.delete_loader_identity(); });
        set_current_product_version(shown_upgrade_pv_);
        create_log(QStringLiteral("Upgrade success"));
        show("info", "Upgrade Success!");
        end_job(true);
    } else if (status.contains(QLatin1String("reboot"), Qt::CaseInsensitive)) {
        stop_listening();
        emit progress_changed(final_progress(record));
        on_record_files([this] { records_.delete_loader_identity(); });
        // Set before the record is written, so it holds even when that write fails and the job
        // ends as failed.
        restart_required_ = true;
        if (status.contains(QLatin1String("-pv"))) {
            // After the restart, the next preparation finds this record and upgrade() writes the
            // product version from it. Without the file that second half could not be picked up,
            // so a failed write ends the job as failed.
            const bool written = write_record(records_.pending_path(), [this] {
                records_.write_pending(upgraded_config, upgraded_fw_ver, upgraded_pv);
            });
            if (!written) {
                end_job(false);
                return;
            }
            create_log(QStringLiteral("Ask user to restart computer then re-open the tool to upgrade."));
            show("info", "Please restart your computer then re-open the tool to upgrade.");
        } else {
            create_log(QStringLiteral("Upgrade succeeded! Please restart your computer."));
            show("info", "Upgrade succeeded! Please restart your computer.");
        }
        end_job(true);
    } else if (status.contains(QLatin1String("report"))) {
        create_log(qs(text_entry(record, "describe")));
    }
}

void UpgradeFlow::_set_product_version(int code, const QString& text)
{
    stop_listening();
    if (code == STATUS_OK) {
        listen(&UpgradeFlow::_check_result);
        disk_->post(InfoRequest{false}.to_text());
        return;
    }
    create_log(QStringLiteral("ERROR: %1").arg(text));
    show("error", "Setting product version fail.");
    end_job(false);
}

void UpgradeFlow::_check_result(int code, const QString& text)
{
    stop_listening();
    // This flag turns false for a failed status as well as for an answer that cannot be parsed,
    // and it alone decides the messages and the outcome passed to end_job.
    bool read = code == STATUS_OK;
    std::string product_version;
    if (read) {
        try {
            product_version = parse_record(text.toStdString()).at("product version").as_text();
        } catch (const std::exception& error) {
            create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
            read = false;
        }
    }
    if (read) {
        emit progress_changed(100);
        create_log(QStringLiteral("Upgrade succeeded! Please remove the disk."));
        show("info", "Upgrade succeeded! Please remove the disk.");
        set_current_product_version(product_version);
    } else {
        set_current_product_version("Unknown");
        show("error", "Upgrade failed! Failed to modify product version.");
    }
    // The pending record is removed after either outcome; once it is gone, the next preparation
    // selects from the packages again.
    on_record_files([this] {
        if (const auto deleted = records_.delete_pending())
            create_log(QStringLiteral("Delete file %1").arg(qs(deleted->string())));
    });
    end_job(read);
}

void UpgradeFlow::on_moved(const QString& from, const QString& to)
{
    create_log(QStringLiteral("The drive came back under another node: %1 is now %2").arg(from, to));
    emit drive_moved(from, to);
}

bool UpgradeFlow::write_record(const std::filesystem::path& record, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
        show("error", "The upgrade record " + record.generic_string() + " could not be written (" + error.what() +
                          "). Do not restart the computer and do not unplug the drive yet: the upgrade cannot be "
                          "finished without this record. Make the folder \"temp\" writable (free space, fix its "
                          "permissions), then call for support with the upgrade log.");
        return false;
    }
}

void UpgradeFlow::on_record_files(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
    }
}

// The log is the record of what was done to the drive: the job ends once it is durable (made so
// on a thread of its own, as eight upgrades end at once), a failure told first.
void UpgradeFlow::end_job(bool succeeded)
{
    // The flow is not ready from here on, so another upgrade needs a new preparation. running_
    // stays true until the log is synced, and is cleared before the signal so that a slot sees the
    // job as over.
    set_ready(false);
    log_.sync_aside([this, succeeded] {
        running_ = false;
        emit ended(succeeded);
    });
}

SharedPackages discover_packages(const std::function<void(const QString&)>& log)
{
    // The result is shared as const, so several flows can hold one set of packages and none can
    // change it through this pointer.
    auto found = std::make_shared<const FoundPackages>(check_upgrade_files(
        "fwb", installed_keys().fwb_key, [&log](const std::string& line) { log(QString::fromStdString(line)); }));
    if (!found->verified) {
        log(QStringLiteral("WARNING: packages are not verified: no trusted signer key in %1")
                .arg(QLatin1String(SIGNERS_FOLDER)));
    }
    return found;
}

}  // namespace ondrel
