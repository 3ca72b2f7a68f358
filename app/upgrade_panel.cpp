#include "app/upgrade_panel.h"

#include "app/ui/round_progress_bar.h"
#include "disk/jobs/disk_bcom.h"
#include "disk/record/parse.h"
#include "disk/record/render.h"
#include "ui_upgrade_box.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_selection.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"

#include <QRadialGradient>
#include <QTextBrowser>
#include <QTimer>

namespace ondrel {

namespace {

constexpr int MESSAGE_MIN_HEIGHT = 100;
const QString NOT_FOUND_RECORD_INFO = QStringLiteral("record info is incorrect, please check file \"check_%1\" under temp folder");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The bar's palette: a soft blue halo around a dark donut.
void apply_progress_palette(QRoundProgressBar& bar) {
  QRadialGradient halo(0.5, 0.5, 0.5);
  halo.setCoordinateMode(QGradient::ObjectBoundingMode);
  halo.setColorAt(0.0, Qt::transparent);
  halo.setColorAt(0.74, Qt::transparent);
  halo.setColorAt(0.75, QColor(11, 178, 255, 64));
  halo.setColorAt(0.82, QColor(11, 178, 255, 36));
  halo.setColorAt(0.89, QColor(11, 178, 255, 24));
  halo.setColorAt(1.0, Qt::transparent);
  QPalette palette = bar.palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setBrush(group, role, QBrush(halo));
    palette.setColor(group, QPalette::Dark, QColor(213, 213, 213));
    palette.setColor(group, QPalette::Mid, QColor(46, 46, 46));
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
      palette.setColor(group, role, QColor(11, 178, 255));
    palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 0));
    palette.setColor(group, QPalette::Highlight, QColor(0, 178, 255));
    palette.setColor(group, QPalette::AlternateBase, QColor(18, 18, 18));
  }
  bar.setPalette(palette);
}

QString box_colour(const QString& header, const QString& body) {
  if (header == QLatin1String("ERROR")) return QStringLiteral("ff0000");
  if (header == QLatin1String("WARNING")) return QStringLiteral("ffaa00");
  if (header == QLatin1String("INFO")) {
    return body.contains(QLatin1String("success"), Qt::CaseInsensitive) ? QStringLiteral("00ff00")
                                                                        : QStringLiteral("ffffff");
  }
  return QStringLiteral("ffaa00");
}

std::string text_entry(const Record& record, const char* key) {
  const Value* value = record.find(key);
  return value != nullptr && value->is_text() ? value->as_text() : std::string();
}

int int_entry(const Record& record, const char* key) { return static_cast<int>(record.at(key).as_int()); }

QString quoted_lines(const std::vector<std::string>& lines) {
  std::string text = "[";
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index != 0) text += ", ";
    append_quoted_text(text, lines[index]);
  }
  return qs(text + "]");
}

}  // namespace

Upgrade::Upgrade(std::shared_ptr<DiskWorker> disk_, SharedPackageMap files_, const QString& log, std::filesystem::path base,
                 QWidget* parent)
    : JobPanel(parent),
      ui(std::make_unique<Ui_UpgradeBox>()),
      disk(std::move(disk_)),
      files(files_ ? std::move(files_) : std::make_shared<const PackageMap>(PackageMap::object())),
      log_(log),
      records_(disk->serial_number(), base) {
  ui->setupUi(this);
  ui->groupBox->setTitle(qs(disk->serial_number()));
  apply_progress_palette(*ui->progressBar);
  if (const auto key = installed_keys().vda_key) {
    log_file_.emplace(upgrade_log_file_name(disk->serial_number()), *key, base, log.toStdString());
  }
  listen(&Upgrade::_prepare);
  disk->send("info -b");
}

Upgrade::~Upgrade() { stop_listening(); }

QAbstractButton* Upgrade::action_button() { return ui->pushButtonUpgrade; }

QRoundProgressBar& Upgrade::progress_bar() { return *ui->progressBar; }

QString Upgrade::current_product_version() const { return ui->labelCurrentProductVersion->text(); }

QString Upgrade::upgrade_product_version() const { return ui->labelUpgradeProductVersion->text(); }

void Upgrade::create_log(const QString& line) {
  log_ += line;
  log_ += QLatin1Char('\n');
  if (!log_file_) return;
  try {
    log_file_->create_log(line.toStdString());
  } catch (const std::exception&) {
    // The panel log is diagnostic only; the next line tries the file again.
  }
}

QTextBrowser* Upgrade::message_box(const QString& header, const QString& body) {
  const QString title = header.toUpper();
  const QString colour = box_colour(title, body);
  auto box = std::make_unique<QTextBrowser>();
  box->setObjectName(QStringLiteral("textBrowser"));
  box->setReadOnly(true);
  // Drive texts are shown as text, never as markup.
  box->setHtml(QStringLiteral("<html><body><p><span style=\" font-weight:600; color:#%1;\">%2</span></p>"
                              "<p><span style=\" color:#%1;\">%3</span></p></body></html>")
                   .arg(colour, title.toHtmlEscaped(), body.toHtmlEscaped()));
  box->setMinimumHeight(MESSAGE_MIN_HEIGHT);
  box->document()->setTextWidth(box->viewport()->width());
  box->setFixedHeight(std::max(MESSAGE_MIN_HEIGHT, static_cast<int>(box->document()->size().height()) + 10));
  QTextBrowser* shown = box.get();
  ui->verticalLayout->insertWidget(0, box.release());  // owned by the group box from here on
  return shown;
}

void Upgrade::show_box(const std::string& header, const std::string& body) {
  QTextBrowser* box = message_box(qs(header), qs(body));
  if (header == "info") {
    info_box_ = box;
  } else if (header == "error") {
    error_box_ = box;
  } else {
    warning_box_ = box;
  }
}

void Upgrade::remove_box(QPointer<QTextBrowser>& box) {
  if (!box) return;
  ui->verticalLayout->removeWidget(box);
  box->hide();
  box->deleteLater();
  box = nullptr;
}

void Upgrade::listen(void (Upgrade::*handler)(int, const QString&)) {
  stop_listening();
  listening_ = connect(disk.get(), &DiskWorker::trigger, this, handler);
}

void Upgrade::stop_listening() { disconnect(listening_); }

// Preparation -------------------------------------------------------------------------------

void Upgrade::_prepare(int code, const QString& text) {
  create_log(QStringLiteral("=============================UPGRADE=========================================="));
  create_log(QStringLiteral("Getting current disk info..."));
  stop_listening();
  if (code != 0) {
    create_log(QStringLiteral("ERROR: Get disk info failed, reason: %1").arg(text));
    return;
  }
  try {
    prepare_from_record(text);
  } catch (const std::exception& error) {
    create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
    create_log(QStringLiteral("ERROR: Preparing disk crashed"));
    ui->pushButtonUpgrade->setEnabled(false);
  }
}

void Upgrade::prepare_from_record(const QString& text) {
  const Record record = parse_record(text.toStdString());
  ui->labelCurrentProductVersion->setText(qs(record.at("product version").as_text()));
  connect(ui->pushButtonUpgrade, &QPushButton::clicked, this, &Upgrade::upgrade, Qt::UniqueConnection);
  if (!timer_) {
    timer_ = new QTimer(this);  // owned by the panel
    connect(timer_, &QTimer::timeout, this, &Upgrade::step_animation);
  }
  const std::string board_config = text_entry(record, "board config");
  current_config = board_config.empty() ? text_entry(record, "config") : board_config;
  current_fw_ver = text_entry(record, "firmware version");
  current_pv = text_entry(record, "product version");
  project = text_entry(record, "project");
  create_log(QStringLiteral("Config = %1, firmware version = %2, product version = %3, project = %4")
                 .arg(qs(current_config), qs(current_fw_ver), qs(current_pv), qs(project)));
  if (records_.has_pending()) {
    check_pending_record();
  } else {
    get_upgrade_files();
  }
}

void Upgrade::check_pending_record() {
  const QString serial = qs(disk->serial_number());
  create_log(QStringLiteral("check_%1 file exist under temp folder, set product version").arg(serial));
  const std::vector<std::string> lines = records_.read_pending();
  create_log(QStringLiteral("Record msg in temp/check_%1 file are: %2").arg(serial, quoted_lines(lines)));
  if (lines.size() < 3) {
    show_box("info", NOT_FOUND_RECORD_INFO.arg(serial).toStdString());
    return;
  }
  if (lines[0] != current_config || lines[1] != current_fw_ver) {
    create_log(QStringLiteral("ERROR: The previous upgrade was not successful yet,board config should be %1 but %2, "
                              "fw version should be %3 but %4")
                   .arg(qs(lines[0]), qs(current_config), qs(lines[1]), qs(current_fw_ver)));
    show_box("error", "The previous upgrade was not successful");
    return;
  }
  ui->labelUpgradeProductVersion->setText(qs(lines[2]));
  create_log(QStringLiteral("Upgrade Product Version: %1").arg(qs(lines[2])));
  ui->pushButtonUpgrade->setEnabled(!lines[2].empty());
}

void Upgrade::get_upgrade_files() {
  SelectionInput input;
  input.drive = {disk->serial_number(), current_config, current_fw_ver, current_pv};
  input.project = project;
  input.loader_mode = dynamic_cast<DiskBCom*>(disk.get()) != nullptr;
  input.is_system_disk = disk->is_system_disk();
  const UpgradeSelection selection =
      ondrel::get_upgrade_files(*files, input, records_, [this](const std::string& line) { create_log(qs(line)); });
  take_selection(selection);
}

void Upgrade::take_selection(const UpgradeSelection& selection) {
  current_config = selection.drive.config;
  current_fw_ver = selection.drive.firmware_version;
  current_pv = selection.drive.product_version;
  for (const PanelMessage& message : selection.messages) show_box(message.header, message.body);
  if (!selection.target) return;
  const UpgradeTarget& target = *selection.target;
  binary = target.binary;
  loader_binary = target.loader_binary;
  compatibility = target.compatibility;
  different = target.different;
  keep_bbt = target.keep_bbt;
  upgraded_config = target.upgraded_config;
  upgraded_fw_ver = target.upgraded_fw_ver;
  upgraded_pv = target.upgraded_pv;
  ui->labelUpgradeProductVersion->setText(qs(upgraded_pv));
  ui->pushButtonUpgrade->setEnabled(true);
}

// Upgrade -----------------------------------------------------------------------------------

QString Upgrade::download_command() const {
  if (compatibility) return different ? QStringLiteral("dnld -d") : QStringLiteral("dnld");
  return different ? QStringLiteral("dnld -f -d") : QStringLiteral("dnld -f");
}

void Upgrade::upgrade() {
  if (!ui->pushButtonUpgrade->isEnabled()) return;
  create_log(QStringLiteral("4. ---------------------------------->"));
  setEnabled(false);
  emit work();
  remove_box(info_box_);
  remove_box(warning_box_);
  const std::string version = upgrade_product_version().toStdString();
  if (!records_.has_pending()) {
    listen(&Upgrade::_progress);
    create_log(QStringLiteral("Start upgrade..."));
    disk->send(download_command().toStdString(), {binary, keep_bbt},
               Record{{"version", version}, {"loader_bin", loader_binary}, {"config", upgraded_config},
                      {"fw_ver", upgraded_fw_ver}});
    return;
  }
  create_log(QStringLiteral("Set Product Version..."));
  listen(&Upgrade::_set_product_version);
  disk->send("set.model-name", {std::string(), std::string(), version});
}

void Upgrade::_progress(int code, const QString& text) {
  if (code == 0) {
    try {
      progress_record(text);
    } catch (const std::exception& error) {
      create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
    }
    return;
  }
  stop_listening();
  timer_->stop();
  if (code == -2) {
    create_log(QStringLiteral("WARNING: %1").arg(text));
    show_box("warning", text.toStdString());
  } else if (code == -3) {
    create_log(text);
    show_box("information", text.toStdString());
    on_record_files([this] { records_.write_loader_identity(current_config, current_fw_ver, current_pv); });
  } else {
    create_log(QStringLiteral("ERROR: %1").arg(text));
    show_box("error", text.toStdString());
  }
  end_job();
}

void Upgrade::progress_record(const QString& text) {
  const Record record = parse_record(text.toStdString());
  const QString status = qs(text_entry(record, "status"));
  if (status.contains(QLatin1String("running"))) {
    timer_->stop();
    ui->progressBar->setValue(int_entry(record, "progress"));
  } else if (status.contains(QLatin1String("blocking"))) {
    start_animation(int_entry(record, "start"), int_entry(record, "end"), int_entry(record, "time"));
  } else if (status.contains(QLatin1String("finished"))) {
    stop_listening();
    ui->progressBar->setValue(int_entry(record, "progress"));
    on_record_files([this] { records_.delete_loader_identity(); });
    ui->labelCurrentProductVersion->setText(upgrade_product_version());
    create_log(QStringLiteral("Upgrade success"));
    show_box("info", "Upgrade Success!");
    end_job();
  } else if (status.contains(QLatin1String("reboot"), Qt::CaseInsensitive)) {
    stop_listening();
    ui->progressBar->setValue(int_entry(record, "progress"));
    on_record_files([this] { records_.delete_loader_identity(); });
    if (status.contains(QLatin1String("-pv"))) {
      on_record_files([this] { records_.write_pending(upgraded_config, upgraded_fw_ver, upgraded_pv); });
      create_log(QStringLiteral("Ask user to restart computer then re-open the tool to upgrade."));
      show_box("info", "Please restart your computer then re-open the tool to upgrade.");
    } else {
      create_log(QStringLiteral("Upgrade succeeded! Please restart your computer."));
      show_box("info", "Upgrade succeeded! Please restart your computer.");
    }
    end_job();
  } else if (status.contains(QLatin1String("report"))) {
    create_log(qs(text_entry(record, "describe")));
  }
}

void Upgrade::start_animation(int start, int end, int seconds) {
  ui->progressBar->setValue(start);
  target_progress = end;
  if (end <= start) return;  // nothing to animate
  const long long interval = 1000LL * seconds / (end - start);
  timer_->start(static_cast<int>(std::clamp<long long>(interval, 0, INT_MAX)));
}

void Upgrade::step_animation() {
  const int value = static_cast<int>(ui->progressBar->value()) + 1;
  ui->progressBar->setValue(value);
  if (value >= target_progress) timer_->stop();
}

void Upgrade::_set_product_version(int code, const QString& text) {
  stop_listening();
  if (code == 0) {
    listen(&Upgrade::_check_result);
    disk->send("info");
    return;
  }
  create_log(QStringLiteral("ERROR: %1").arg(text));
  show_box("error", "Setting product version fail.");
  end_job();
}

void Upgrade::_check_result(int code, const QString& text) {
  stop_listening();
  bool read = code == 0;
  QString product_version;
  if (read) {
    try {
      product_version = qs(parse_record(text.toStdString()).at("product version").as_text());
    } catch (const std::exception& error) {
      create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
      read = false;
    }
  }
  if (read) {
    ui->progressBar->setValue(100);
    create_log(QStringLiteral("Upgrade succeeded! Please remove the disk."));
    show_box("info", "Upgrade succeeded! Please remove the disk.");
    ui->labelCurrentProductVersion->setText(product_version);
  } else {
    ui->labelCurrentProductVersion->setText(QStringLiteral("Unknown"));
    show_box("error", "Upgrade failed! Failed to modify product version.");
  }
  on_record_files([this] {
    if (const auto deleted = records_.delete_pending()) create_log(QStringLiteral("Delete file %1").arg(qs(deleted->string())));
  });
  end_job();
}

void Upgrade::on_record_files(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    create_log(QStringLiteral("ERROR: %1").arg(qs(error.what())));
  }
}

void Upgrade::end_job() {
  setEnabled(true);
  ui->pushButtonUpgrade->setEnabled(false);
  emit done();
}

SharedPackageMap discover_packages(const std::function<void(const QString&)>& log) {
  return std::make_shared<const PackageMap>(check_upgrade_files(
      "fwb", installed_keys().fwb_key, [&log](const std::string& line) { log(QString::fromStdString(line)); }));
}

}  // namespace ondrel
