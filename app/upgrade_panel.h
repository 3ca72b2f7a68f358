#pragma once
// `Upgrade`: the per-drive panel of the Upgrade tab. It shows one drive's upgrade (the
// preparation, the current and the upgrade product version, the messages) and, on request, runs
// it, following its progress on the round bar. The upgrade itself, with the records of upgrades
// that need a computer restart in between, is the job layer's `UpgradeFlow`.

#include "app/job_panel.h"
#include "disk/jobs/disk_worker.h"
#include "upgrade/package_map.h"
#include "workflow/upgrade_flow.h"

#include <QPointer>
#include <QString>
#include <QTextBrowser>

#include <filesystem>
#include <memory>

class QTimer;
class Ui_UpgradeBox;

namespace ondrel {

class QRoundProgressBar;

class Upgrade : public JobPanel {
    Q_OBJECT

public:
    // `base` holds the folders "log" and "temp" (empty: the working directory).
    Upgrade(std::shared_ptr<DiskWorker> disk, SharedPackages files, const QString& log, std::filesystem::path base = {},
            QWidget* parent = nullptr);
    ~Upgrade() override;

    QAbstractButton* action_button() override;
    PanelOffer offer() const override;
    // Whether the drive's basic information is still awaited, and whether a job runs (between
    // `work` and `done`).
    bool is_preparing() const { return flow_->is_preparing(); }
    bool is_running() const { return flow_->is_running(); }

    // Starts the upgrade (the button's click); does nothing while the button is disabled.
    void upgrade();
    // A rich-text message box at the top of the panel; returns it.
    QTextBrowser* message_box(const QString& header, const QString& body);
    void create_log(const QString& line) { flow_->create_log(line); }

    const QString& log() const { return flow_->log(); }
    UpgradeFlow& flow() { return *flow_; }
    QRoundProgressBar& progress_bar();
    QTimer* timer() const { return timer_; }
    QString current_product_version() const;
    QString upgrade_product_version() const;
    // The newest message box's header and body, or empty texts.
    QTextBrowser* info_box() const { return info_box_; }
    QTextBrowser* warning_box() const { return warning_box_; }
    QTextBrowser* error_box() const { return error_box_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void fit_box_height(QTextBrowser& box);
    QTextBrowser* new_message_box();
    void on_prepared();
    void on_started();
    void on_progress(int percent);
    void on_ended(bool succeeded);
    void step_animation();
    void start_animation(int start, int end, int seconds);
    void remove_box(QPointer<QTextBrowser>& box);
    void show_box(const QString& header, const QString& body);

    std::unique_ptr<Ui_UpgradeBox> ui;
    std::unique_ptr<UpgradeFlow> flow_;
    QTimer* timer_ = nullptr;
    int target_progress = 0;
    QPointer<QTextBrowser> info_box_, warning_box_, error_box_;
    // A withdrawn box kept hidden for the next message: making a rich-text box (its scroll area,
    // bars and viewport, each styled) costs far more than giving one a new text.
    QPointer<QTextBrowser> spare_box_;
};

}  // namespace ondrel
