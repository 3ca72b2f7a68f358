#pragma once
// `Analysis`: the per-drive panel of the Analysis tab. It runs an analysis of its drive (the
// eleven information jobs and the journal, sealed into the drive's archive), shows a short
// summary and the archive's folder as a link.

#include "app/job_panel.h"
#include "disk/jobs/disk_worker.h"
#include "workflow/analysis_run.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>

class QPushButton;
class QResizeEvent;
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
    const nlohmann::ordered_json& data() const { return run_->data(); }
    // The archive last written, or empty.
    const std::filesystem::path& archive_file() const { return run_->archive_file(); }
    bool is_running() const { return run_->is_running(); }
    // The panel's log text.
    const QString& log() const { return run_->log(); }
    // What opens the archive folder of the link on the desktop (QDesktopServices::openUrl);
    // false: nothing opened it, and the panel shows the folder's path to copy.
    void set_folder_opener(std::function<bool(const QUrl&)> opener) { open_folder_ = std::move(opener); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_basic_info();
    QString summary_failure_reason(const QString& fallback) const;
    void show_whole_row(const QString& text, const QColor& colour);
    void show(const QString& text, const QColor& colour);
    void show_archive_link();
    void end_of_run();
    void apply_column_widths();
    void fit_rows(int from);
    void click_textbrowser(const QUrl& link);
    void show_unopened_folder(const QString& folder);
    void clear_display();
    void show_error(const QString& text);
    void show_progress(int percent);

    std::unique_ptr<Ui_AnalysisBox> ui;
    std::unique_ptr<AnalysisRun> run_;
    int columns_ = 2;
    int fitted_width_ = -1;  // the table's width that the columns were last set for
    bool run_failed_ = false;
    QPushButton* view_archive_ = nullptr;           // an error was shown during the current run
    std::function<bool(const QUrl&)> open_folder_;  // none: the desktop's
};

}  // namespace ondrel
