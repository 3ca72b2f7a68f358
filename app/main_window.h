#pragma once

#include "app/device_tree.h"
#include "workflow/drive_scan.h"
#include "app/job_panel.h"
#include "app/job_state.h"
#include "workflow/main_log.h"
#include "app/panel_factories.h"
#include "app/package_finder.h"
#include "app/panel_builder.h"
#include "app/scan_runner.h"
#include "app/turn_queue.h"
#include "app/sealed_file_viewer.h"

#include <QMainWindow>
#include <QPointer>
#include <QMetaObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QCloseEvent;
class QKeySequence;
class QFormLayout;
class QLabel;
class QLayout;
class QMouseEvent;
class QProgressBar;
class QTreeWidgetItem;
class Ui_MainWindow;

namespace ondrel {

// What a program gives its main window.
struct MainWindowSetup {
    // How a listed device is opened as a drive of the maker.
    SessionFactories sessions = disk_user_factories();
    // The panels of the two tabs.
    PanelFactories panels = default_panel_factories();
    // Lines the main log starts with after the tool's own first lines (start-up notes of the
    // program, such as problems with its configuration).
    QStringList start_notes;
    // Asks the user a yes/no question (closing while something runs); true for yes.
    std::function<bool(QWidget& parent, const QString& question)> confirm;
    // Asks before "Upgrade All" upgrades the listed drives; true for yes.
    std::function<bool(QWidget& parent, const std::vector<PanelOffer>& drives)> confirm_upgrades;
    // Asks which sealed log or archive to show in the viewer (empty: a file dialog).
    SealedFileChooser choose_sealed_file;
};

// The program's main window: it scans for the maker's drives, files them in a check-box tree
// ("System Disks", "Hard Disks", "Boot Disks"), owns one job worker per drive, fills the
// Upgrade and Analysis tabs with one panel per selected drive and greys out what must not be
// touched while a job runs. It writes the main log. The constructor starts the first scan;
// every scan runs off the GUI thread while the window is busy, and `scan_finished` follows the
// rebuilt tree. A tab's panels are built one per turn of the event loop after it is (re)filled;
// `panels_built` follows the last one.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowSetup setup = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends a line to the main log and rewrites its sealed file.
    void create_log(const QString& line);
    // A problem the technician must see (e.g. drive states of the demo that could not be read):
    // kept in the status bar's notice for the window's lifetime, after the key and log notices.
    void add_notice(const QString& text);
    // Drops the workers and starts a new scan; when it ends, the tree and the current tab are
    // rebuilt. Does nothing while a scan or a drive's job (a panel's preparation included) runs.
    void scan_drive();
    bool scanning() const { return scan_runner_->running(); }
    // Panels of a tab are still being built (the Upgrade tab's packages being found included).
    bool building_panels() const
    {
        return upgrade_builder_.building() || analysis_builder_.building() || package_finder_.running();
    }
    // Clicks of "Upgrade All" or "Analyze All" still wait for their turn (one panel per turn).
    bool clicks_waiting() const { return all_clicks_.waiting(); }
    // Panels are still being built or reading their drives: an "all" request waits for them.
    bool panels_settling() const { return building_panels() || preparations_ > 0; }
    // Anything under way in the window: a scan, panels settling, clicks waiting, running jobs.
    bool busy() const { return scanning() || panels_settling() || clicks_waiting() || job_state_.jobs() > 0; }
    void build_tree();
    // Check propagation after the user changed `item`, then "open" or "close" and a fresh tab.
    void update_tree(QTreeWidgetItem* item);
    // The workers whose tree entries are checked, in tree order.
    std::vector<std::shared_ptr<DiskWorker>> get_selected_disks(const QStringList& groups = {HARD_DISKS,
                                                                                             BOOT_DISKS}) const;
    // Rebuilds the tab at `index` when its panels are expired (all tabs expire with `force`).
    void prepare(int index, bool force = false);
    // Empties the Upgrade tab and finds the packages off the window's thread; the panels follow.
    void check_upgrade_files();
    // "Upgrade All": once the tab's panels have read their drives, one question lists the drives
    // whose upgrade is ready, and a yes starts each of them.
    void upgrade_all();
    void start_in_turn(std::function<void()> start);
    void analysis_all();
    void show_about();
    // The viewer on today's main log; on a sealed log or archive the technician chooses.
    void view_main_log();
    void view_chosen_file();
    // A signal that asks the program to end (`count` signals so far): handled as a close asked for
    // and confirmed during work. Nothing new starts, the running work (a firmware download above
    // all) ends, then the window closes; a second signal is told once on stderr.
    void close_on_signal(int signal_number, int count);
    // A close was asked for while work ran; the window closes when it has ended.
    bool closing_when_done() const { return close_when_done_; }

    JobState& job_state() { return job_state_; }
    const JobState& job_state() const { return job_state_; }
    const QString& log() const { return log_.text(); }
    const ScannedDrives& drives() const { return drives_; }
    const std::vector<JobPanel*>& upgrade_panels() const { return upgrade_widgets; }
    const std::vector<JobPanel*>& analysis_panels() const { return analysis_widgets; }
    int upgrade_tab_index() const;
    // Where each drive stands in this session's work (drives without work: none), by serial number.
    const std::map<QString, DriveStatus>& drive_statuses() const { return drive_statuses_; }
    // The columns of the Upgrade tab's grid of panels, for the tab's width now.
    int upgrade_columns() const;
    int analysis_tab_index() const;

signals:
    void scan_finished();
    // The last panel of a tab's filling has been built.
    void panels_built();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    JobStateActions job_state_actions();
    void obtain_basic_info();
    void connect_signals();
    void set_up_panel_layouts();
    void create_package_folder();
    void show_notice();
    void set_up_busy_indicator();
    void set_up_shortcuts();
    void add_shortcut(const QKeySequence& keys, QWidget& control, const std::function<void()>& action);
    void run_all(int tab, QAbstractButton& button);
    void set_up_scan_summary();
    void show_scan_summary(const ScannedDrives& drives);
    std::unique_ptr<QLabel> empty_tab_label(bool system_disk_offered) const;
    void on_scan_result();
    // What runs now, as a sentence for the question before closing; empty when nothing runs.
    QString running_work() const;
    void count_panel_job(const QString& kind, int change);
    void count_preparation(int change);
    void run_pending_all();
    void arrange_upgrade_panels();
    void fit_to_screen();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closes the window once nothing runs any more, when a close was asked for meanwhile.
    void close_if_requested();
    // The window closes once the running work has ended; `reason` goes to the main log.
    void close_when_done(const QString& reason);

    bool no_disk_selected() const;
    void on_enter_empty();
    void on_enter_idle();
    void on_enter_busy(bool menu_job);
    void on_exit_busy();

    void connect_tree();
    void disconnect_tree();
    void add_tree_group(const QString& title, const QStringList& serial_numbers);
    std::shared_ptr<DiskWorker> worker_of(const QString& group, const QString& serial_number) const;

    QStringList upgrade_groups();
    // The packages are found: their log lines, then the Upgrade tab's panels.
    void build_upgrade_panels();
    // Empties a tab: its panels leave the layout and are deleted once control returns to the loop.
    // Panels still waiting to be built are dropped.
    void clear_panels(QLayout& layout, std::vector<JobPanel*>& panels, QAbstractButton* all_button,
                      PanelBuilder& builder);
    // Hands a new panel to the tab's content and connects its job signals and the "all" button
    // that repeats its clicks, if any; an "all" request kept while the tab was being built reaches
    // it too.
    JobPanel* adopt_panel(std::unique_ptr<JobPanel> panel, const QString& serial_number, QLayout& layout,
                          QAbstractButton* all_button, std::vector<JobPanel*>& panels, const QString& job_kind,
                          const PanelBuilder& builder);
    void set_up_drive_statuses();
    void set_up_file_menu();
    // A panel told where its drive stands: the tree and the status bar's sum show it.
    void take_drive_status(const QString& serial_number, const DriveStatus& status);
    // After a scan: the statuses of drives still there are shown again, those of gone drives dropped.
    void show_kept_drive_statuses();
    void show_progress_summary();
    // Makes the status column as wide as its widest status; `grow_only` keeps a wider column.
    void fit_status_column(bool grow_only);

    std::unique_ptr<Ui_MainWindow> ui;
    MainWindowSetup setup_;
    MainLog log_;
    ScannedDrives drives_;  // system_disk, disks, bdisks
    std::vector<JobPanel*> upgrade_widgets;
    PanelBuilder upgrade_builder_;
    PackageFinder package_finder_;
    bool upgrade_expired = true;
    std::vector<JobPanel*> analysis_widgets;
    PanelBuilder analysis_builder_;
    TurnQueue all_clicks_;  // the panels' clicks of "Upgrade All" and "Analyze All", one per turn
    bool analysis_expired = true;
    JobState job_state_;
    QFormLayout* formLayoutAnalysis = nullptr;
    QLabel* notice_ = nullptr;
    QStringList added_notices_;
    int preparations_ = 0;  // panels reading their drive's information
    // An "all" button whose key was pressed on another tab, clicked once its tab's panels are ready.
    QPointer<QAbstractButton> pending_all_;
    QProgressBar* busy_indicator_ = nullptr;
    QLabel* scan_summary_ = nullptr;
    QLabel* progress_summary_ = nullptr;
    QTimer arrange_timer_;  // places the Upgrade tab's panels anew once the loop is idle
    // Where each drive stands in this session's work, by serial number; kept across scans.
    std::map<QString, DriveStatus> drive_statuses_;
    QTimer status_column_fit_;  // fits the status column once the loop is idle
    std::unique_ptr<ScanRunner> scan_runner_;
    std::map<QString, int> running_jobs_;  // panel jobs by kind
    bool close_when_done_ = false;
    QMetaObject::Connection tree_connection_;
    bool ismoving = false;
    QPoint start_point;
    QPoint window_point;
};

}  // namespace ondrel
