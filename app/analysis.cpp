#include "app/analysis.h"

#include "app/analysis_summary.h"
#include "app/software_info.h"
#include "disk/analysis/analysis_archive.h"
#include "disk/record/parse.h"
#include "ui_analysis_box.h"
#include "utils/clock.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"

#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidgetItem>
#include <QTimer>

#include <cmath>
#include <exception>

namespace ondrel {

namespace {

constexpr int PACING_INTERVAL_MS = 600;
constexpr int JOURNAL_WAIT_INTERVAL_MS = 1000;
constexpr int ROW_HEIGHT = 20;
constexpr int TIME_OUT_CODE = DiskWorker::TIMEOUT;
const QColor WHITE(255, 255, 255);
const QColor RED(255, 0, 0);

QString analyzed_tool() { return SOFTWARE_INFO.product_name + QStringLiteral("-") + SOFTWARE_INFO.file_version; }

}  // namespace

Analysis::Analysis(std::shared_ptr<DiskWorker> worker, const QString& log, QWidget* parent)
    : JobPanel(parent), ui(std::make_unique<Ui_AnalysisBox>()), disk(std::move(worker)), log_text_(log) {
  ui->setupUi(this);
  const QString serial_number = QString::fromStdString(disk->serial_number());
  ui->groupBox->setTitle(serial_number);
  if (const auto key = installed_keys().vda_key) {
    log_file_.emplace(analyze_log_file_name(disk->serial_number()), *key, std::filesystem::path{},
                      log.toStdString());
  }
  ui->lineEditError->hide();
  ui->tableWidget->hide();
  ui->textBrowserVDA->hide();
  connect(ui->pushButtonAnalysis, &QPushButton::clicked, this, [this] { analysis(); });
  connect(ui->textBrowserVDA, &QTextBrowser::anchorClicked, this, &Analysis::click_textbrowser);
}

Analysis::~Analysis() {
  if (!running_) return;
  // Nothing is waiting for this analysis any more: a journal read in progress may stop early.
  stop_listening();
  disk->jfs_stop = true;
}

QAbstractButton* Analysis::action_button() { return ui->pushButtonAnalysis; }

// Start -------------------------------------------------------------------------------------

void Analysis::analysis() {
  if (!ui->pushButtonAnalysis->isEnabled() || running_) return;
  ui->progressBar->setValue(0);
  ui->groupBox->setEnabled(false);
  clear_display();
  data_ = start_analysis_record(disk->serial_number(), analyzed_tool().toStdString());
  archive_file_.clear();
  running_ = true;
  emit work();
  listen(&Analysis::collect);
  cmd_num = static_cast<int>(COLLECTION_JOBS.size());
  cmd_idx = 1;
  cmd = QString::fromLatin1(COLLECTION_JOBS.front());
  start_timer(PACING_INTERVAL_MS);
  disk->send(cmd.toStdString());
}

void Analysis::pacing_step() {
  QProgressBar& bar = *ui->progressBar;
  if (bar.value() < 99) bar.setValue(bar.value() + 1);
  if (bar.value() == 20) stop_timer();
}

// Collection --------------------------------------------------------------------------------

void Analysis::collect(int code, const QString& text) {
  if (code == TIME_OUT_CODE) {
    stop_timer();
    show_error(text);
    create_log(QStringLiteral("ERROR:") + text);
    stop_listening();
    running_ = false;
    ui->groupBox->setEnabled(true);
    emit done();
    return;
  }
  stop_timer();
  create_log(QStringLiteral("Get %1, error code is %2, current analyze percent is %3%")
                 .arg(cmd)
                 .arg(code)
                 .arg(ui->progressBar->value()));
  if (code != 0) create_log(QStringLiteral("WARNING:") + text);
  if (cmd == QLatin1String("info")) create_log(text);
  // A loader-mode worker sends the trace of a failed read (code 1) ahead of the job's result.
  if (code == 1) return;

  data_[cmd.toStdString()] = analysis_answer(code, text.toStdString());
  ++cmd_idx;
  if (cmd_idx <= cmd_num) {
    const double bar = ui->progressBar->value();
    const double percent = (40 - bar) * (static_cast<double>(cmd_idx) / (cmd_num - 1)) + bar;
    create_log(QString());
    ui->progressBar->setValue(static_cast<int>(std::trunc(percent)));
  }
  const std::size_t done_jobs = static_cast<std::size_t>(cmd_idx - 1);
  if (done_jobs < COLLECTION_JOBS.size()) {
    cmd = QString::fromLatin1(COLLECTION_JOBS[done_jobs]);
    disk->send(cmd.toStdString());
    return;
  }
  stop_listening();
  start_get_jfs_log();
}

// Journal -----------------------------------------------------------------------------------

void Analysis::start_get_jfs_log() {
  disk->jfs_stop = false;
  data_[JOURNAL_KEY] = analysis_answer(0, std::string());
  listen(&Analysis::get_jfs_log);
  disk->send(JOURNAL_KEY, {2, 0, 0, false, false});
}

void Analysis::get_jfs_log(int code, const QString& text) {
  create_log(QStringLiteral("Get jfs log, error code is %1").arg(code));
  if (code == 0) {
    try {
      const Record piece = parse_record(text.toStdString());
      const Value* journal = piece.find("log");
      if (journal && journal->is_text() && !journal->as_text().empty()) {
        data_[JOURNAL_KEY]["info"].get_ref<std::string&>() += journal->as_text();
        const Value* percent = piece.find("percent");
        if (percent && percent->is_text() && !percent->as_text().empty()) {
          const double value = std::stod(percent->as_text());
          ui->progressBar->setValue(static_cast<int>(std::trunc(value * 0.6 + 40)));
        }
      }
    } catch (const std::exception& error) {
      create_log(QStringLiteral("WARNING:a journal piece cannot be read: ") + QString::fromStdString(error.what()));
    }
    return;
  }
  if (code == 1 || code == 2) {
    // Code 2: the loader found the journal empty and has ended its job; nothing more will come,
    // so the analysis concludes with the empty journal.
    create_log(text);
  } else {
    create_log(QStringLiteral("ERROR:") + text);
    data_[JOURNAL_KEY] = analysis_answer(code, text.toStdString());
  }
  conclude();
}

void Analysis::conclude() {
  stop_listening();
  ui->progressBar->setValue(100);
  show_basic_info();
  pack();
  running_ = false;
  ui->groupBox->setEnabled(true);
  stop_timer();
  emit done();
}

// Summary -----------------------------------------------------------------------------------

void Analysis::show_basic_info() {
  try {
    const AnalysisSummary summary = build_summary(data_);
    if (summary.ata_smart && columns_ != 5) {
      columns_ = 5;
      ui->tableWidget->setColumnCount(columns_);
    }
    apply_column_widths();
    create_log(QStringLiteral("Show disk smart info"));
    show(QString::fromStdString(summary.text), WHITE);
  } catch (const std::exception& error) {
    create_log(QString::fromStdString(error.what()));
    show(QStringLiteral("Get disk info fail!"), RED);
  }
}

void Analysis::show(const QString& text, const QColor& colour) {
  QTableWidget& table = *ui->tableWidget;
  table.setVisible(true);
  const std::vector<std::string> lines = summary_lines(text.toStdString());
  for (const std::string& line : lines) {
    const int row = table.rowCount();
    table.insertRow(row);
    table.setRowHeight(row, ROW_HEIGHT);
    for (const SummaryCell& cell : summary_cells(line, columns_)) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
      item->setForeground(colour);
      table.setItem(row, cell.column, item);  // the table owns its items
      if (cell.span > 1) table.setSpan(row, cell.column, 1, cell.span);
    }
  }
  table.setMinimumHeight(ROW_HEIGHT * static_cast<int>(lines.size()));
}

void Analysis::resizeEvent(QResizeEvent* event) {
  JobPanel::resizeEvent(event);
  apply_column_widths();
}

void Analysis::apply_column_widths() {
  QTableWidget& table = *ui->tableWidget;
  const int width = table.width() - 80;
  if (columns_ == 5) {
    table.setColumnWidth(0, width / 9);
    table.setColumnWidth(1, width / 6);
    table.setColumnWidth(2, width / 7);
    table.setColumnWidth(3, width / 4);
  } else {
    table.setColumnWidth(0, width / 2);
  }
  table.horizontalHeader()->setStretchLastSection(true);
}

// Archive -----------------------------------------------------------------------------------

void Analysis::pack() {
  const auto now = clock().now();
  const std::filesystem::path file = archive_path({}, disk->serial_number(), now);
  try {
    const auto key = installed_keys().vda_key;
    if (!key) throw std::runtime_error("the key \"vda_key\" is not configured");
    write_analysis_archive(file, data_, *key);
  } catch (const std::exception& error) {
    const QString message = QStringLiteral("Save analyze data failed: ") + QString::fromStdString(error.what());
    show_error(message);
    create_log(QStringLiteral("ERROR:") + message);
    return;
  }
  archive_file_ = file;
  const QString folder = QString::fromStdString(archive_folder({}, now).string());
  const QString absolute = QDir(QDir::currentPath()).absoluteFilePath(QString::fromStdString(file.string()));
  const QString link = QStringLiteral("VDA File Path: <a href=\"%1\" style=\"color:#0bb2ff;\">%2</a>")
                           .arg(QString::fromUtf8(QUrl::toPercentEncoding(folder, "/")), absolute.toHtmlEscaped());
  ui->textBrowserVDA->setHtml(link);
  ui->textBrowserVDA->setVisible(true);
  create_log(QStringLiteral("Analyze data has been saved in %1").arg(absolute));
}

void Analysis::click_textbrowser(const QUrl& link) {
  const QString folder = QUrl::fromPercentEncoding(link.toString().toUtf8());
  QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(QDir::currentPath()).absoluteFilePath(folder)));
}

// Helpers -----------------------------------------------------------------------------------

void Analysis::clear_display() {
  ui->lineEditError->clear();
  ui->lineEditError->hide();
  ui->tableWidget->setRowCount(0);
  ui->tableWidget->clearSpans();
  ui->tableWidget->hide();
  ui->textBrowserVDA->clear();
  ui->textBrowserVDA->hide();
}

void Analysis::show_error(const QString& text) {
  ui->lineEditError->setText(text);
  ui->lineEditError->setVisible(true);
}

void Analysis::start_timer(int interval) {
  if (!timer) {
    timer = new QTimer(this);  // a child of the panel
    connect(timer, &QTimer::timeout, this, &Analysis::pacing_step);
  }
  timer->start(interval);
}

void Analysis::stop_timer() {
  if (timer) timer->stop();
}

void Analysis::listen(void (Analysis::*handler)(int, const QString&)) {
  stop_listening();
  listening_ = connect(disk.get(), &DiskWorker::trigger, this, handler, Qt::QueuedConnection);
}

void Analysis::stop_listening() { disconnect(listening_); }

void Analysis::create_log(const QString& line) {
  log_text_ += line;
  log_text_ += QLatin1Char('\n');
  if (!log_file_) return;
  try {
    log_file_->create_log(line.toStdString());
  } catch (const std::exception&) {
    // A log that cannot be written never stops an analysis; the next line tries again.
  }
}

}  // namespace ondrel
