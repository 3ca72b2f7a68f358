#include "app/analysis.h"

#include "app/analysis_summary.h"
#include "app/dialog_style.h"
#include "app/panel_check_box.h"
#include "app/view_file_button.h"
#include "disk/jobs/disk_bcom.h"
#include "ui_analysis_box.h"
#include "utils/log_files.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidgetItem>

#include <algorithm>
#include <exception>

namespace ondrel {

namespace {

constexpr int ROW_HEIGHT = 20;
const QColor WHITE(255, 255, 255);
const QColor RED(255, 0, 0);

}  // namespace

Analysis::Analysis(std::shared_ptr<DiskWorker> worker, const QString& log, QWidget* parent)
    : JobPanel(parent), ui(std::make_unique<Ui_AnalysisBox>()),
      run_(std::make_unique<AnalysisRun>(std::move(worker), log))
{
    ui->setupUi(this);
    ui->groupBox->setTitle(QString::fromStdString(run_->disk().serial_number()));
    add_view_file_button(*this, *ui->horizontalLayout, QStringLiteral("pushButtonViewLog"), QStringLiteral("Log"),
                         [file = analyze_log_file_name(run_->disk().serial_number())] { return todays_log({}, file); });
    view_archive_ = add_view_file_button(*this, *ui->horizontalLayout, QStringLiteral("pushButtonViewArchive"),
                                         QStringLiteral("Archive"), [this] { return run_->archive_file(); });
    view_archive_->setEnabled(false);  // until an archive is written
    style_panel_check_box(*ui->groupBox);
    ui->lineEditError->hide();
    // The read-only views take no Tab stop: Tab goes on to the buttons.
    ui->tableWidget->setFocusPolicy(Qt::NoFocus);
    ui->tableWidget->setTabKeyNavigation(false);
    ui->textBrowserVDA->setTabChangesFocus(true);
    ui->tableWidget->hide();
    ui->textBrowserVDA->hide();
    connect(ui->pushButtonAnalysis, &QPushButton::clicked, this, [this] { analysis(); });
    connect(ui->textBrowserVDA, &QTextBrowser::anchorClicked, this, &Analysis::click_textbrowser);
    connect(run_.get(), &AnalysisRun::progress_changed, this, &Analysis::show_progress);
    connect(run_.get(), &AnalysisRun::failed, this, &Analysis::show_error);
    connect(run_.get(), &AnalysisRun::collected, this, &Analysis::show_basic_info);
    connect(run_.get(), &AnalysisRun::archive_failed, this, &Analysis::show_error);
    connect(run_.get(), &AnalysisRun::archive_written, this, &Analysis::show_archive_link);
    connect(run_.get(), &AnalysisRun::log_write_failed, this, &Analysis::show_error);
    connect(run_.get(), &AnalysisRun::ended, this, &Analysis::end_of_run);
}

Analysis::~Analysis() = default;

QAbstractButton* Analysis::action_button()
{
    return ui->pushButtonAnalysis;
}

void Analysis::analysis()
{
    if (!ui->pushButtonAnalysis->isEnabled() || run_->is_running())
        return;
    show_progress(0);
    ui->groupBox->setEnabled(false);
    clear_display();
    run_failed_ = false;
    report_status({DriveState::working, 0});
    start_job();
    run_->start();
}

void Analysis::end_of_run()
{
    ui->groupBox->setEnabled(true);
    report_status(run_failed_ ? DriveStatus{DriveState::failed, 0} : DriveStatus{DriveState::done, 100});
    end_job();
}

// Summary -----------------------------------------------------------------------------------

void Analysis::show_basic_info()
{
    try {
        const AnalysisSummary summary = build_summary(run_->answers());
        if (summary.ata_smart && columns_ != 5) {
            columns_ = 5;
            ui->tableWidget->setColumnCount(columns_);
        }
        apply_column_widths();
        run_->create_log(QStringLiteral("Show disk smart info"));
        show(QString::fromStdString(summary.text), WHITE);
    } catch (const std::exception& error) {
        run_->create_log(QString::fromStdString(error.what()));
        show(QStringLiteral("Get disk info fail!"), RED);
        show_whole_row(summary_failure_reason(QString::fromStdString(error.what())), RED);
    }
}

// Why the summary could not be made, for the technician: the drive's own refusal where a job the
// summary needs failed, and that a drive in its loader answers little.
QString Analysis::summary_failure_reason(const QString& fallback) const
{
    QString reason = fallback;
    const nlohmann::ordered_json& data = run_->answers();
    for (const char* job : {"info", "smart"}) {
        const auto answer = data.find(job);
        if (answer != data.end() && answer->is_object() && answer->value("error", 0) != 0 &&
            answer->value("info", nlohmann::ordered_json()).is_string()) {
            reason = QStringLiteral("the \"%1\" job answered \"%2\"")
                         .arg(QLatin1String(job), QString::fromStdString(answer->at("info").get<std::string>()));
            break;
        }
    }
    if (dynamic_cast<const DiskBCom*>(&run_->disk()))
        return QStringLiteral("The drive runs its loader, which answers only part of an analysis (%1)").arg(reason);
    return QStringLiteral("Reason: %1").arg(reason);
}

void Analysis::show(const QString& text, const QColor& colour)
{
    QTableWidget& table = *ui->tableWidget;
    table.setVisible(true);
    const int first_new = table.rowCount();
    const std::vector<std::string> lines = summary_lines(text.toStdString());
    for (const std::string& line : lines) {
        const int row = table.rowCount();
        table.insertRow(row);
        for (const SummaryCell& cell : summary_cells(line, columns_)) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
            item->setForeground(colour);
            table.setItem(row, cell.column, item);  // the table owns its items
            if (cell.span > 1)
                table.setSpan(row, cell.column, 1, cell.span);
        }
    }
    fit_rows(first_new);
}

// Rows are at least ROW_HEIGHT high and grow to show their cells' text wrapped at the columns'
// widths; the table is as high as its rows, so the panel never hides a line. Rows above `from`
// keep the heights they were fitted to at the same widths.
void Analysis::fit_rows(int from)
{
    QTableWidget& table = *ui->tableWidget;
    table.setWordWrap(true);
    int height = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (row >= from) {
            table.resizeRowToContents(row);
            table.setRowHeight(row, std::max(ROW_HEIGHT, table.rowHeight(row)));
        }
        height += table.rowHeight(row);
    }
    table.setMinimumHeight(height);
}

// One row across the table, its text as it is (no cells cut at a colon), wrapped when long.
void Analysis::show_whole_row(const QString& text, const QColor& colour)
{
    QTableWidget& table = *ui->tableWidget;
    const int row = table.rowCount();
    table.insertRow(row);
    auto* item = new QTableWidgetItem(text);
    item->setForeground(colour);
    item->setToolTip(text);
    table.setItem(row, 0, item);  // the table owns its items
    if (columns_ > 1)
        table.setSpan(row, 0, 1, columns_);
    fit_rows(row);
}

// The columns follow the table's width. A panel that only grows or shrinks in height (a row
// more, an error line, the archive's link) keeps them, and its rows' heights, as they are:
// fitting every row anew lays out the text of all its cells.
void Analysis::resizeEvent(QResizeEvent* event)
{
    JobPanel::resizeEvent(event);
    if (ui->tableWidget->width() != fitted_width_)
        apply_column_widths();
}

void Analysis::apply_column_widths()
{
    QTableWidget& table = *ui->tableWidget;
    fitted_width_ = table.width();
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
    fit_rows(0);
}

// Archive link ------------------------------------------------------------------------------

void Analysis::show_archive_link()
{
    const QString folder = QString::fromStdString(run_->archive_folder().string());
    const QString absolute =
        QDir(QDir::currentPath()).absoluteFilePath(QString::fromStdString(run_->archive_file().string()));
    const QString link = QStringLiteral("VDA File Path: <a href=\"%1\" style=\"color:#0bb2ff;\">%2</a>")
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(folder, "/")), absolute.toHtmlEscaped());
    ui->textBrowserVDA->setHtml(link);
    ui->textBrowserVDA->setVisible(true);
    view_archive_->setEnabled(true);
}

void Analysis::click_textbrowser(const QUrl& link)
{
    const QString folder =
        QDir(QDir::currentPath()).absoluteFilePath(QUrl::fromPercentEncoding(link.toString().toUtf8()));
    const QUrl url = QUrl::fromLocalFile(folder);
    if (!(open_folder_ ? open_folder_(url) : QDesktopServices::openUrl(url)))
        show_unopened_folder(folder);
}

// A desktop without a program for folders: the path, to copy into whatever the technician uses.
void Analysis::show_unopened_folder(const QString& folder)
{
    auto box =
        make_message_box(QMessageBox::Information, this, QStringLiteral("Archive folder"),
                         QStringLiteral("No program on this desktop opens folders. The archive is in:\n%1").arg(folder),
                         QMessageBox::Close);
    box->setObjectName(QStringLiteral("unopenedFolderBox"));
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box->addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
    connect(copy, &QPushButton::clicked, box.get(), [folder] { QGuiApplication::clipboard()->setText(folder); });
    box->setAttribute(Qt::WA_DeleteOnClose);
    box.release()->open();  // owned by the panel until it closes
}

// Helpers -----------------------------------------------------------------------------------

void Analysis::clear_display()
{
    ui->lineEditError->clear();
    ui->lineEditError->hide();
    ui->tableWidget->setRowCount(0);
    ui->tableWidget->clearSpans();
    ui->tableWidget->hide();
    ui->textBrowserVDA->clear();
    ui->textBrowserVDA->hide();
    view_archive_->setEnabled(false);
}

// QProgressBar::setValue paints the bar at once, and a paint first lays out the whole window;
// with eight analyses reporting, that would leave the window no time for anything else. The
// new value is painted with the window's next paint instead.
void Analysis::show_progress(int percent)
{
    QProgressBar& bar = *ui->progressBar;
    bar.setUpdatesEnabled(false);
    bar.setValue(percent);
    bar.setUpdatesEnabled(true);  // schedules the paint
    if (run_->is_running())
        report_status({DriveState::working, percent});
}

void Analysis::show_error(const QString& text)
{
    run_failed_ = true;
    ui->lineEditError->setText(text);
    ui->lineEditError->setVisible(true);
}

}  // namespace ondrel
