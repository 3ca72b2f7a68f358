#pragma once
// `Upgrade`: the per-drive panel of the Upgrade tab. It asks its drive's worker for basic
// information, chooses the one package entry that fits the drive, shows the current and the
// upgrade product version, and on request runs the download job, following its progress on the
// round bar. It also finishes upgrades that need a computer restart in between: the pending
// upgrade is recorded in "temp", and the panel made after the restart writes and checks the
// product version. It holds no drive logic: jobs go to the worker, statuses come back through
// its `trigger`.

#include "app/job_panel.h"
#include "disk/jobs/disk_worker.h"
#include "upgrade/package_map.h"
#include "upgrade/upgrade_records.h"
#include "utils/crypto_types.h"
#include "utils/sealed_log.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTextBrowser>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>


class QTimer;
class Ui_UpgradeBox;

namespace ondrel {

class QRoundProgressBar;
struct UpgradeSelection;

class Upgrade : public JobPanel {
  Q_OBJECT

 public:
  // `base` holds the folders "log" and "temp" (empty: the working directory).
  Upgrade(std::shared_ptr<DiskWorker> disk, SharedPackageMap files, const QString& log,
          std::filesystem::path base = {}, QWidget* parent = nullptr);
  ~Upgrade() override;

  QAbstractButton* action_button() override;

  // Starts the upgrade (the button's click); does nothing while the button is disabled.
  void upgrade();
  // A rich-text message box at the top of the panel; returns it.
  QTextBrowser* message_box(const QString& header, const QString& body);
  void create_log(const QString& line);

  const QString& log() const { return log_; }
  QRoundProgressBar& progress_bar();
  QTimer* timer() const { return timer_; }
  QString current_product_version() const;
  QString upgrade_product_version() const;
  // The newest message box's header and body, or empty texts.
  QTextBrowser* info_box() const { return info_box_; }
  QTextBrowser* warning_box() const { return warning_box_; }
  QTextBrowser* error_box() const { return error_box_; }

 private:
  void _prepare(int code, const QString& text);
  void prepare_from_record(const QString& text);
  void check_pending_record();
  void get_upgrade_files();
  void take_selection(const UpgradeSelection& selection);
  void _progress(int code, const QString& text);
  void progress_record(const QString& text);
  void _set_product_version(int code, const QString& text);
  void _check_result(int code, const QString& text);
  void step_animation();
  void start_animation(int start, int end, int seconds);

  void listen(void (Upgrade::*handler)(int, const QString&));
  void stop_listening();
  void end_job();
  // A change of the records in "temp"; a failure is logged and the step goes on.
  void on_record_files(const std::function<void()>& step);
  void remove_box(QPointer<QTextBrowser>& box);
  void show_box(const std::string& header, const std::string& body);
  QString download_command() const;

  std::unique_ptr<Ui_UpgradeBox> ui;
  std::shared_ptr<DiskWorker> disk;
  SharedPackageMap files;
  QString log_;
  std::optional<SealedLog> log_file_;
  UpgradeRecords records_;
  Bytes binary;
  Bytes loader_binary;
  bool compatibility = true;
  bool different = false;
  bool keep_bbt = true;
  std::string project;
  std::string current_config, current_fw_ver, current_pv;
  std::string upgraded_config, upgraded_fw_ver, upgraded_pv;
  QTimer* timer_ = nullptr;
  int target_progress = 0;
  QPointer<QTextBrowser> info_box_, warning_box_, error_box_;
  QMetaObject::Connection listening_;
};

// The factories of the product's Upgrade tab: package discovery below "fwb" with the installed
// package key, and this panel.
SharedPackageMap discover_packages(const std::function<void(const QString&)>& log);

}  // namespace ondrel
