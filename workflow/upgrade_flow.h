#pragma once
// One drive's upgrade, as the Upgrade panel and the command line run it: it asks the drive's
// worker for basic information, chooses the one package entry that fits the drive (or finds
// the pending record of an upgrade that waits for its product version), and on request runs
// the download job or writes the product version, following the job's statuses. It keeps the
// upgrade log ("UPGRADE-<serial>.DEBUG") and the records in "temp", and reports through
// signals; it shows nothing itself.

#include "disk/jobs/disk_worker.h"
#include "upgrade/package_map.h"
#include "upgrade/upgrade_records.h"
#include "utils/crypto_types.h"
#include "workflow/job_log.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ondrel {

struct UpgradeSelection;

class UpgradeFlow : public QObject {
    Q_OBJECT

public:
    // `base` holds the folders "log" and "temp" (empty: the working directory).
    UpgradeFlow(std::shared_ptr<DiskWorker> disk, SharedPackages files, const QString& log,
                std::filesystem::path base = {}, QObject* parent = nullptr);
    ~UpgradeFlow() override;

    // Sends "info -b"; `prepared` follows once the answer is in.
    void prepare();
    // Starts the download, or the product-version write of a pending upgrade; does nothing unless
    // the flow is ready.
    void upgrade();

    // An upgrade can be started.
    bool ready() const { return ready_; }
    bool is_running() const { return running_; }
    // The drive's basic information is still awaited, or the log's first line being written.
    bool is_preparing() const { return preparing_; }
    // The upgrade loses the drive's data (an incompatible package).
    bool loses_data() const { return ready_ && !pending_ && !compatibility; }
    // The upgrade writes the product version of a pending upgrade.
    bool finishes_pending() const { return pending_; }
    const std::string& current_product_version() const { return shown_current_pv_; }
    const std::string& upgrade_product_version() const { return shown_upgrade_pv_; }
    DiskWorker& disk() const { return *disk_; }

    const QString& log() const { return log_.text(); }
    void create_log(const QString& line);
    // Why the upgrade log could not be written (the first failure), or empty.
    const QString& log_write_failure() const { return log_.write_failure(); }
    // The upgrade has done its part and the computer must be restarted to complete it.
    bool restart_required() const { return restart_required_; }

signals:
    // The preparation has ended (ready() says whether an upgrade can start).
    void prepared();
    void ready_changed(bool ready);
    void current_product_version_changed(const QString& version);
    void upgrade_product_version_changed(const QString& version);
    // A message for the technician: header "info", "warning", "information" or "error".
    void message(const QString& header, const QString& body);
    // The messages of the preparation no longer hold (an upgrade has started).
    void messages_withdrawn();
    void progress_changed(int percent);
    // The drive works without reporting for `seconds`, while the progress goes from start to end.
    void blocking(int start, int end, int seconds);
    // The upgrade has started.
    void started();
    // The upgrade has ended, whatever its outcome; `succeeded` when the drive took it.
    void ended(bool succeeded);
    // The drive came back from a restart under another node (the log names both).
    void drive_moved(const QString& from, const QString& to);
    // A warning or error line of the upgrade log (a package left out and why, a failed step).
    void noted(const QString& line);

private:
    void _prepare(int code, const QString& text);
    // `prepared` once the log's first line is written (its failure shown).
    void end_preparation();
    void prepare_from_record(const QString& text);
    void check_pending_record();
    void get_upgrade_files();
    void take_selection(const UpgradeSelection& selection);
    void _progress(int code, const QString& text);
    void progress_record(const QString& text);
    void _set_product_version(int code, const QString& text);
    void _check_result(int code, const QString& text);
    void on_moved(const QString& from, const QString& to);

    void listen(void (UpgradeFlow::*handler)(int, const QString&));
    void stop_listening();
    void set_ready(bool ready);
    void set_current_product_version(const std::string& version);
    void set_upgrade_product_version(const std::string& version);
    void show(const std::string& header, const std::string& body);
    void end_job(bool succeeded);
    // Shows the upgrade log's first write failure (`first`: the call that failed was the first).
    void tell_log_failure(bool first);
    // A record in "temp" that the upgrade's outcome rests on: answers whether it was written; a
    // failure is logged and shown as an error (and the technician told not to restart yet).
    bool write_record(const std::filesystem::path& record, const std::function<void()>& step);
    // A change of the records in "temp"; a failure is logged and the step goes on.
    void on_record_files(const std::function<void()>& step);

    std::shared_ptr<DiskWorker> disk_;
    SharedPackages files;
    JobLog log_;
    UpgradeRecords records_;
    Bytes binary;
    Bytes loader_binary;
    bool compatibility = true;
    bool different = false;
    bool keep_bbt = true;
    bool pending_ = false;
    bool ready_ = false;
    bool running_ = false;
    bool restart_required_ = false;
    bool preparing_ = false;
    std::string project;
    std::string current_config, current_fw_ver, current_pv;
    std::string upgraded_config, upgraded_fw_ver, upgraded_pv;
    std::string shown_current_pv_, shown_upgrade_pv_;
    QMetaObject::Connection listening_;
};

// Finds and opens the packages below "fwb" with the installed package key, logging each step.
SharedPackages discover_packages(const std::function<void(const QString&)>& log);

}  // namespace ondrel
