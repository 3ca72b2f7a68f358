#pragma once
// `Analysis`: the per-drive panel of the Analysis tab. It runs the eleven information jobs and
// then the journal job on the drive's worker, shows a short summary and writes every answer
// into the drive's sealed analysis archive, whose folder it shows as a link.

#include "app/job_panel.h"
#include "disk/jobs/disk_worker.h"
#include "utils/sealed_log.h"

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>

class QResizeEvent;
class QTimer;
class Ui_AnalysisBox;

namespace ondrel {

class Analysis : public JobPanel {
  Q_OBJECT

 public:
  // `log` is the main log's text; the panel keeps its own copy and appends to it.
  Analysis(std::shared_ptr<DiskWorker> disk, const QString& log, QWidget* parent = nullptr);
  // A panel deleted during an analysis stops listening and asks a running journal read to stop;
  // the worker's remaining messages go nowhere.
  ~Analysis() override;

  QAbstractButton* action_button() override;

  // Starts an analysis when the button is enabled.
  void analysis();

  // The analysis record being collected or last collected.
  const nlohmann::ordered_json& data() const { return data_; }
  // The archive last written, or empty.
  const std::filesystem::path& archive_file() const { return archive_file_; }
  bool is_running() const { return running_; }
  // The panel's log text.
  const QString& log() const { return log_text_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void collect(int code, const QString& text);
  void start_get_jfs_log();
  void get_jfs_log(int code, const QString& text);
  void conclude();
  void pacing_step();
  void start_timer(int interval);
  void stop_timer();
  void listen(void (Analysis::*handler)(int, const QString&));
  void stop_listening();
  void show_basic_info();
  void show(const QString& text, const QColor& colour);
  void apply_column_widths();
  void pack();
  void click_textbrowser(const QUrl& link);
  void clear_display();
  void show_error(const QString& text);
  void create_log(const QString& line);

  std::unique_ptr<Ui_AnalysisBox> ui;
  std::shared_ptr<DiskWorker> disk;
  QString log_text_;
  std::optional<SealedLog> log_file_;
  nlohmann::ordered_json data_;
  QString cmd;
  int cmd_num = 11;
  int cmd_idx = 1;
  QTimer* timer = nullptr;
  QMetaObject::Connection listening_;
  bool running_ = false;
  int columns_ = 2;
  std::filesystem::path archive_file_;
};

}  // namespace ondrel
