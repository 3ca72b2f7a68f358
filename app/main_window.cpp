#include "app/main_window.h"

#include "app/about.h"
#include "app/frame_pacer.h"
#include "workflow/config_ini.h"
#include "app/high_dpi.h"
#include "app/scan_summary.h"
#include "workflow/software_info.h"
#include "app/window_palette.h"
#include "app/upgrade_all_question.h"
#include "app/view_file_button.h"
#include "app/yes_no_question.h"
#include "ui_main_window.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"
#include "utils/signal_name.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayoutItem>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ondrel {
namespace {

constexpr int FINISHED_MESSAGE_MS = 5000;
constexpr int DEVICE_PANE_WIDTH = 340;
constexpr int BUSY_INDICATOR_WIDTH = 120;

const QString FIRMWARE_DOWNLOAD = QStringLiteral("A firmware download");
const QString ANALYSIS = QStringLiteral("An analysis");

QString os_description()
{
    return QStringLiteral("%1 (%2 %3, %4)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

template <typename Worker>
QStringList serial_numbers(const WorkerMap<Worker>& workers)
{
    QStringList serials;
    for (const auto& entry : workers)
        serials << entry.first;
    return serials;
}

template <typename Worker>
std::shared_ptr<DiskWorker> find_worker(const WorkerMap<Worker>& workers, const QString& serial_number)
{
    const auto found = workers.find(serial_number);
    if (found == workers.end())
        return nullptr;
    return found->second;
}

QString key_notice()
{
    QStringList missing;
    for (const std::string& name : installed_keys().missing())
        missing << QString::fromStdString(name);
    if (missing.isEmpty())
        return {};
    QString notice = QStringLiteral("Keys missing from config/keys.json: %1.").arg(missing.join(QStringLiteral(", ")));
    if (!installed_keys().vda_key)
        notice += QStringLiteral(" The main log is not saved.");
    return notice;
}

// Shows a new text in a label of the status bar without laying the whole window out anew: the
// label keeps a fixed size that only grows, and a label of fixed size asks nothing of the layouts
// around it when its text changes. The drives' outcomes, told while eight drives work, then cost
// only the label's paint.
void set_growing_label_text(QLabel& label, const QString& text)
{
    label.setText(text);
    const QSize needed = label.sizeHint().expandedTo(label.minimumSize());
    if (needed != label.minimumSize() || label.minimumSize() != label.maximumSize())
        label.setFixedSize(needed);
}

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>()), setup_(std::move(setup)),
      log_(installed_keys().vda_key), job_state_(job_state_actions())
{
    ui->setupUi(this);
    new FramePacer(*this);  // a child of the window
    QApplication::setStyle(QStringLiteral("Fusion"));
    apply_dark_palette(*this);
    ui->appName->setText(SOFTWARE_INFO.file_name + QStringLiteral("-V") + SOFTWARE_INFO.file_version);
    ui->pushButtonRestore->hide();
    fit_to_screen();
    auto notice = std::make_unique<QLabel>();
    notice->setObjectName(QStringLiteral("labelNotice"));
    notice_ = notice.get();
    ui->statusbar->addPermanentWidget(notice.release());  // owned by the status bar
    set_up_busy_indicator();
    set_up_scan_summary();
    set_up_drive_statuses();
    if (!setup_.confirm)
        setup_.confirm = ask_yes_no;
    if (!setup_.confirm_upgrades)
        setup_.confirm_upgrades = ask_upgrade_all;
    scan_runner_ = std::make_unique<ScanRunner>(setup_.sessions);
    connect(
        scan_runner_.get(), &ScanRunner::log_line, this, [this](const QString& line) { create_log(line); },
        Qt::QueuedConnection);
    connect(scan_runner_.get(), &ScanRunner::finished, this, [this] { on_scan_result(); });
    obtain_basic_info();
    for (const QString& note : setup_.start_notes)
        create_log(note);
    const std::initializer_list<QWidget*> window_buttons = {ui->pushButtonMin, ui->pushButtonMax, ui->pushButtonRestore,
                                                            ui->pushButtonClose};
    for (QWidget* button : window_buttons)
        button->hide();
    connect_signals();
    set_up_shortcuts();
    set_up_file_menu();
    ui->logolabel->setPixmap(sharp_pixmap(QStringLiteral(":/ui/images/logo.png"), ui->logolabel->minimumSize()));
    set_up_panel_layouts();
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({DEVICE_PANE_WIDTH, width() - DEVICE_PANE_WIDTH});
    create_package_folder();
    on_enter_empty();
    scan_drive();
}

MainWindow::~MainWindow()
{
    log_.sync();  // the main log is durable before the tool ends
    // The widgets go after this object's own members; nothing they signal may reach it by then.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    scan_runner_->disconnect(this);
    package_finder_.disconnect(this);
}

JobStateActions MainWindow::job_state_actions()
{
    return {[this] { return no_disk_selected(); }, [this] { on_enter_empty(); }, [this] { on_enter_idle(); },
            [this](bool menu_job) { on_enter_busy(menu_job); }, [this] { on_exit_busy(); }};
}

void MainWindow::create_log(const QString& line)
{
    log_.create_log(line);
    show_notice();
}

void MainWindow::add_notice(const QString& text)
{
    added_notices_ << text;
    show_notice();
}

void MainWindow::obtain_basic_info()
{
    create_log(QStringLiteral("OS Name & Version    : %1").arg(os_description()));
    create_log(
        QStringLiteral("Tool Name & Version  : %1 %2(UI)").arg(SOFTWARE_INFO.file_name, SOFTWARE_INFO.file_version));
}

void MainWindow::show_notice()
{
    if (!notice_)
        return;
    QStringList parts;
    if (const QString keys = key_notice(); !keys.isEmpty())
        parts << keys;
    if (!log_.write_error().isEmpty())
        parts << QStringLiteral("The main log cannot be written: %1").arg(log_.write_error());
    parts << added_notices_;
    notice_->setText(parts.join(QLatin1Char(' ')));
    notice_->setVisible(!parts.isEmpty());
}

void MainWindow::set_up_busy_indicator()
{
    auto indicator = std::make_unique<QProgressBar>();
    indicator->setObjectName(QStringLiteral("busyIndicator"));
    indicator->setRange(0, 0);  // no known end: the bar runs to and fro
    indicator->setTextVisible(false);
    indicator->setFixedWidth(BUSY_INDICATOR_WIDTH);
    indicator->hide();
    busy_indicator_ = indicator.get();
    ui->statusbar->addPermanentWidget(indicator.release());  // owned by the status bar
}

void MainWindow::set_up_scan_summary()
{
    auto summary = std::make_unique<QLabel>();
    summary->setObjectName(QStringLiteral("labelScanSummary"));
    scan_summary_ = summary.get();
    ui->statusbar->insertPermanentWidget(0, summary.release());  // owned by the status bar
}

void MainWindow::set_up_drive_statuses()
{
    QTreeWidget& tree = *ui->treeDevices;
    tree.setColumnCount(2);
    tree.setHeaderLabels({tree.headerItem()->text(0), QStringLiteral("Status")});
    tree.header()->setStretchLastSection(false);
    tree.header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The status column is fitted to its statuses once per turn of the event loop, not by the
    // header: a header that fits a column to its contents measures every row of it at each new
    // status, and eight drives working tell one every few milliseconds. It only grows while the
    // tree stands ("9 %" to "10 %"), so it never jitters.
    tree.header()->setSectionResizeMode(STATUS_COLUMN, QHeaderView::Fixed);
    status_column_fit_.setSingleShot(true);
    status_column_fit_.setInterval(0);
    connect(&status_column_fit_, &QTimer::timeout, this, [this] { fit_status_column(true); });
    // Every row is as high as the style makes items ("QTreeWidget::item { height }"). Told so, the
    // tree takes a drive's new status without measuring its row.
    tree.setUniformRowHeights(true);
    auto summary = std::make_unique<QLabel>();
    summary->setObjectName(QStringLiteral("labelProgressSummary"));
    progress_summary_ = summary.get();
    ui->statusbar->insertPermanentWidget(0, summary.release());  // owned by the status bar
}

void MainWindow::take_drive_status(const QString& serial_number, const DriveStatus& status)
{
    drive_statuses_[serial_number] = status;
    disconnect_tree();  // a status is no check change
    const auto reconnect = qScopeGuard([this] { connect_tree(); });
    show_drive_status(*ui->treeDevices, serial_number, status);
    show_progress_summary();
    if (!status_column_fit_.isActive())
        status_column_fit_.start();
}

void MainWindow::show_kept_drive_statuses()
{
    const QStringList present = tree_drives(*ui->treeDevices);
    for (auto entry = drive_statuses_.begin(); entry != drive_statuses_.end();) {
        entry = present.contains(entry->first) ? std::next(entry) : drive_statuses_.erase(entry);
    }
    for (const QString& serial_number : present) {
        const auto kept = drive_statuses_.find(serial_number);
        show_drive_status(*ui->treeDevices, serial_number,
                          kept == drive_statuses_.end() ? DriveStatus{} : kept->second);
    }
    show_progress_summary();
    fit_status_column(false);  // a new tree: its own widest status
}

void MainWindow::fit_status_column(bool grow_only)
{
    status_column_fit_.stop();
    QHeaderView& header = *ui->treeDevices->header();
    const QAbstractItemView& view = *ui->treeDevices;  // the tree's own measure, public as a view's
    const int wanted = view.sizeHintForColumn(STATUS_COLUMN);
    header.resizeSection(STATUS_COLUMN, grow_only ? std::max(wanted, header.sectionSize(STATUS_COLUMN)) : wanted);
}

void MainWindow::show_progress_summary()
{
    const QString summary = progress_summary(drive_statuses_);
    set_growing_label_text(*progress_summary_, summary);
    progress_summary_->setVisible(!summary.isEmpty());
}

void MainWindow::show_scan_summary(const ScannedDrives& drives)
{
    scan_summary_->setText(scan_summary(drives));
    const QString details = left_out_details(drives);
    scan_summary_->setToolTip(details.isEmpty() ? QString() : QStringLiteral("Not recognised:\n") + details);
}

void MainWindow::connect_signals()
{
    connect(ui->actionDevice_Manager, &QToolButton::toggled, ui->tabDevice, &QWidget::setVisible);
    connect(ui->actionScan_Drives, &QToolButton::clicked, this, [this] { scan_drive(); });
    connect_tree();
    connect(ui->tabMain, &QTabWidget::currentChanged, this, [this](int index) { prepare(index); });
    connect(ui->actionHelp_Topic, &QToolButton::clicked, this, [this] { show_about(); });
    connect(ui->pushButtonCheckFiles, &QPushButton::clicked, this, [this] { prepare(upgrade_tab_index(), true); });
    connect(ui->pushButtonUpgradeAll, &QPushButton::clicked, this, &MainWindow::upgrade_all);
    connect(ui->pushButtonAnalysisAll, &QPushButton::clicked, &analysis_builder_, &PanelBuilder::request_all);
    connect(&package_finder_, &PackageFinder::finished, this, &MainWindow::build_upgrade_panels);
    for (PanelBuilder* builder : {&upgrade_builder_, &analysis_builder_}) {
        connect(builder, &PanelBuilder::finished, this, &MainWindow::panels_built);
        connect(builder, &PanelBuilder::finished, this, &MainWindow::run_pending_all);
    }
}

// The window opens on most of the screen, so that the Upgrade tab's grid shows its panels side
// by side: at least its designed size, at most the screen's free room.
void MainWindow::fit_to_screen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size();
    resize(size().expandedTo(room * 9 / 10).boundedTo(room));
}

// Keys for what a technician does most; each works only when its control is enabled, so the
// busy window ignores them like it ignores clicks.
void MainWindow::set_up_shortcuts()
{
    add_shortcut(QKeySequence(Qt::Key_F5), *ui->actionScan_Drives, [this] { ui->actionScan_Drives->click(); });
    add_shortcut(QKeySequence(Qt::Key_F1), *ui->actionHelp_Topic, [this] { ui->actionHelp_Topic->click(); });
    add_shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), *ui->pushButtonUpgradeAll,
                 [this] { run_all(upgrade_tab_index(), *ui->pushButtonUpgradeAll); });
    add_shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), *ui->pushButtonAnalysisAll,
                 [this] { run_all(analysis_tab_index(), *ui->pushButtonAnalysisAll); });
}

// The gear button opens the menu of the sealed files: the viewer reads them with the installed key.
void MainWindow::set_up_file_menu()
{
    auto menu = std::make_unique<QMenu>(ui->actionGlobal_Options);
    menu->setObjectName(QStringLiteral("menuFiles"));
    QAction* main_log = menu->addAction(QStringLiteral("Today's main log"), this, [this] { view_main_log(); });
    main_log->setObjectName(QStringLiteral("actionViewMainLog"));
    main_log->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction* chosen =
        menu->addAction(QStringLiteral("Open a log or archive\u2026"), this, [this] { view_chosen_file(); });
    chosen->setObjectName(QStringLiteral("actionViewFile"));
    chosen->setShortcut(QKeySequence::Open);
    addActions({main_log, chosen});                     // their keys work without the menu open
    ui->actionGlobal_Options->setMenu(menu.release());  // owned by the button
    ui->actionGlobal_Options->setPopupMode(QToolButton::InstantPopup);
    ui->actionGlobal_Options->setToolTip(QStringLiteral("Logs and archives"));
    ui->actionGlobal_Options->setAccessibleName(QStringLiteral("Logs and archives"));
}

void MainWindow::view_main_log()
{
    log_.sync();  // the viewer reads what the window has logged so far
    open_sealed_file_viewer(*this, todays_log({}, main_log_file_name), installed_keys().vda_key);
}

void MainWindow::view_chosen_file()
{
    std::error_code error;
    const std::filesystem::path logs = std::filesystem::absolute("log", error);
    const std::filesystem::path start =
        std::filesystem::is_directory(logs, error) ? logs : std::filesystem::current_path(error);
    choose_and_view_sealed_file(*this, start, installed_keys().vda_key, setup_.choose_sealed_file);
}

void MainWindow::add_shortcut(const QKeySequence& keys, QWidget& control, const std::function<void()>& action)
{
    auto shortcut = std::make_unique<QShortcut>(keys, this);
    connect(shortcut.get(), &QShortcut::activated, this, action);
    shortcut.release();  // owned by the window
    const QString tip = control.toolTip().isEmpty() ? control.property("text").toString() : control.toolTip();
    control.setToolTip(QStringLiteral("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText)));
}

// "Upgrade All" and "Analyze All" act on the panels of their own tab: from another tab the
// key first shows that tab, and the action runs once its panels are built and have read their
// drives (a panel takes no job before).
void MainWindow::run_all(int tab, QAbstractButton& button)
{
    if (ui->tabMain->currentIndex() != tab) {
        if (!ui->tabMain->isEnabled() || !ui->tabMain->isTabEnabled(tab))
            return;
        pending_all_ = &button;
        ui->tabMain->setCurrentIndex(tab);
        run_pending_all();
        return;
    }
    button.click();
}

void MainWindow::run_pending_all()
{
    if (!pending_all_ || panels_settling())
        return;
    QAbstractButton* button = pending_all_;
    pending_all_ = nullptr;
    if (button->isEnabled() && !close_when_done_)
        button->click();
}

void MainWindow::set_up_panel_layouts()
{
    ui->gridLayoutUpgrade->setContentsMargins(6, 6, 6, 6);
    ui->gridLayoutUpgrade->setSpacing(3);
    ui->gridLayoutUpgrade->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->scrollArea->viewport()->installEventFilter(this);  // the columns follow the tab's width
    arrange_timer_.setSingleShot(true);
    arrange_timer_.setInterval(0);
    connect(&arrange_timer_, &QTimer::timeout, this, &MainWindow::arrange_upgrade_panels);
    auto form = std::make_unique<QFormLayout>();
    form->setObjectName(QStringLiteral("formLayoutAnalysis"));
    form->setContentsMargins(6, 6, 6, 6);
    form->setSpacing(3);
    formLayoutAnalysis = form.get();
    ui->scrollAreaWidgetContents_2->setLayout(form.release());
}

void MainWindow::create_package_folder()
{
    std::error_code error;
    std::filesystem::create_directory("fwb", error);
    if (error)
        create_log(QStringLiteral("Create folder fwb failed: %1").arg(QString::fromStdString(error.message())));
}

int MainWindow::upgrade_tab_index() const
{
    return ui->tabMain->indexOf(ui->tabMainUpgrade);
}

int MainWindow::analysis_tab_index() const
{
    return ui->tabMain->indexOf(ui->tabMainAnalysis);
}

// Job state ---------------------------------------------------------------------------------

bool MainWindow::no_disk_selected() const
{
    return get_selected_disks({HARD_DISKS, BOOT_DISKS}).empty();
}

void MainWindow::on_enter_empty()
{
    ui->pushButtonCheckFiles->setEnabled(false);
    ui->pushButtonUpgradeAll->setEnabled(false);
    if (drives_.system_disk.empty())
        ui->pushButtonAnalysisAll->setEnabled(false);
}

void MainWindow::on_enter_idle()
{
    const std::initializer_list<QWidget*> widgets = {
        ui->actionScan_Drives,    ui->treeDevices,          ui->tabMain,
        ui->pushButtonCheckFiles, ui->pushButtonUpgradeAll, ui->pushButtonAnalysisAll};
    for (QWidget* widget : widgets)
        widget->setEnabled(true);
}

void MainWindow::on_enter_busy(bool menu_job)
{
    ui->actionScan_Drives->setEnabled(false);
    ui->treeDevices->setEnabled(false);
    on_enter_empty();
    if (menu_job) {
        ui->tabMain->setEnabled(false);
    } else {
        for (int i = 0; i < ui->tabMain->count(); ++i) {
            if (i != ui->tabMain->currentIndex())
                ui->tabMain->setTabEnabled(i, false);
        }
    }
    ui->statusbar->showMessage(QStringLiteral("Execute command..."));
    busy_indicator_->show();
}

void MainWindow::on_exit_busy()
{
    // Whatever state follows, the scan and the tree are free again ("empty" does not touch them);
    // the scan once no panel still reads its drive.
    ui->actionScan_Drives->setEnabled(preparations_ == 0);
    ui->treeDevices->setEnabled(true);
    ui->tabMain->setEnabled(true);
    for (int i = 0; i < ui->tabMain->count(); ++i) {
        if (i != ui->tabMain->currentIndex())
            ui->tabMain->setTabEnabled(i, true);
    }
    ui->statusbar->showMessage(QStringLiteral("Execute command finished."), FINISHED_MESSAGE_MS);
    busy_indicator_->hide();
}

// Scan and tree -----------------------------------------------------------------------------

void MainWindow::scan_drive()
{
    // Never beside a drive's job: the scan drops the workers they run on.
    if (scanning() || job_state_.jobs() > 0 || preparations_ > 0)
        return;
    pending_all_ = nullptr;  // it was meant for the panels of the drives the scan replaces
    create_log(QStringLiteral("Scanning drive..."));
    job_state_.run(true);
    // Panels still to be built would belong to the drives this scan replaces.
    package_finder_.cancel();
    upgrade_builder_.clear();
    analysis_builder_.clear();
    drives_ = ScannedDrives{};
    scan_runner_->start();
}

void MainWindow::on_scan_result()
{
    drives_ = scan_runner_->take_result();
    show_scan_summary(drives_);
    drives_.left_out.clear();
    job_state_.finish();
    build_tree();
    emit scan_finished();
    close_if_requested();
}

void MainWindow::build_tree()
{
    disconnect_tree();
    const auto reconnect = qScopeGuard([this] { connect_tree(); });
    // The user's choices outlive a re-scan: drives still there keep their check marks.
    const QStringList unchecked = unchecked_drives(*ui->treeDevices);
    create_log(QStringLiteral("Clearing device tree..."));
    ui->treeDevices->clear();
    create_log(QStringLiteral("Build device tree"));
    if (!drives_.system_disk.empty()) {
        create_log(QStringLiteral("Build System Disks tree"));
        add_tree_group(SYSTEM_DISKS, serial_numbers(drives_.system_disk));
    }
    if (!drives_.disks.empty()) {
        create_log(QStringLiteral("Build Hard Disks tree"));
        add_tree_group(HARD_DISKS, serial_numbers(drives_.disks));
    }
    if (!drives_.bdisks.empty()) {
        create_log(QStringLiteral("Build Boot Disks tree"));
        add_tree_group(BOOT_DISKS, serial_numbers(drives_.bdisks));
    }
    const bool kept_unchecked = uncheck_drives(*ui->treeDevices, unchecked);
    show_kept_drive_statuses();
    if (drives_.system_disk.empty() && drives_.disks.empty() && drives_.bdisks.empty()) {
        job_state_.close();
    } else {
        job_state_.open();
        if (kept_unchecked)
            job_state_.close();  // taken only when no hard or boot disk stays checked
    }
    create_log(QStringLiteral("Init tabMain..."));
    prepare(ui->tabMain->currentIndex(), true);
}

void MainWindow::add_tree_group(const QString& title, const QStringList& serial_numbers)
{
    add_group(*ui->treeDevices, title, serial_numbers);
    ui->treeDevices->expandAll();
}

void MainWindow::update_tree(QTreeWidgetItem* item)
{
    disconnect_tree();
    const auto reconnect = qScopeGuard([this] { connect_tree(); });
    propagate_check(*item);
    if (item->checkState(0) == Qt::Checked) {
        job_state_.open();
    } else {
        job_state_.close();
    }
    prepare(ui->tabMain->currentIndex(), true);
}

void MainWindow::connect_tree()
{
    tree_connection_ =
        connect(ui->treeDevices, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { update_tree(item); });
}

void MainWindow::disconnect_tree()
{
    disconnect(tree_connection_);
}

std::vector<std::shared_ptr<DiskWorker>> MainWindow::get_selected_disks(const QStringList& groups) const
{
    std::vector<std::shared_ptr<DiskWorker>> workers;
    for (const CheckedDrive& drive : checked_drives(*ui->treeDevices, groups)) {
        if (auto worker = worker_of(drive.group, drive.serial_number))
            workers.push_back(std::move(worker));
    }
    return workers;
}

std::shared_ptr<DiskWorker> MainWindow::worker_of(const QString& group, const QString& serial_number) const
{
    if (group == SYSTEM_DISKS)
        return find_worker(drives_.system_disk, serial_number);
    if (group == HARD_DISKS)
        return find_worker(drives_.disks, serial_number);
    if (group == BOOT_DISKS)
        return find_worker(drives_.bdisks, serial_number);
    return nullptr;
}

// Tabs --------------------------------------------------------------------------------------

void MainWindow::prepare(int index, bool force)
{
    if (force) {
        upgrade_expired = true;
        analysis_expired = true;
    }
    if (index == upgrade_tab_index() && upgrade_expired) {
        check_upgrade_files();
        upgrade_expired = false;
    } else if (index == analysis_tab_index() && analysis_expired) {
        analysis_all();
        analysis_expired = false;
    }
}

void MainWindow::check_upgrade_files()
{
    clear_panels(*ui->gridLayoutUpgrade, upgrade_widgets, nullptr, upgrade_builder_);
    package_finder_.start(setup_.panels.discover_packages);
}

void MainWindow::build_upgrade_panels()
{
    for (const QString& line : package_finder_.take_log_lines())
        create_log(line);
    const SharedPackages packages = package_finder_.packages();
    const QStringList groups = upgrade_groups();
    const auto selected = get_selected_disks(groups);
    if (selected.empty() || !setup_.panels.make_upgrade_panel) {
        if (selected.empty())
            ui->gridLayoutUpgrade->addWidget(empty_tab_label(groups.contains(SYSTEM_DISKS)).release(), 0, 0);
        emit panels_built();  // the tab is filled: no panel to come
        return;
    }
    for (const auto& worker : selected) {
        upgrade_builder_.add([this, worker, packages] {
            JobPanel* panel = adopt_panel(
                setup_.panels.make_upgrade_panel(worker, packages, log(), ui->gridLayoutUpgrade->parentWidget()),
                QString::fromStdString(worker->serial_number()), *ui->gridLayoutUpgrade, nullptr, upgrade_widgets,
                FIRMWARE_DOWNLOAD, upgrade_builder_);
            if (!panel)
                return;
            panel->installEventFilter(this);  // its minimum width follows what it shows
            const int position =
                static_cast<int>(upgrade_widgets.size()) - 1;  // the panel's place among the tab's panels
            const int columns = upgrade_columns();
            ui->gridLayoutUpgrade->addWidget(panel, position / columns, position % columns);
        });
    }
}

void MainWindow::upgrade_all()
{
    if (close_when_done_)
        return;
    if (panels_settling()) {
        pending_all_ = ui->pushButtonUpgradeAll;  // asked once the panels know their drives
        return;
    }
    std::vector<QPointer<QAbstractButton>> buttons;
    std::vector<PanelOffer> offers;
    for (JobPanel* panel : upgrade_widgets) {
        QAbstractButton* button = panel->action_button();
        if (!button || !button->isEnabled())
            continue;
        buttons.emplace_back(button);
        offers.push_back(panel->offer());
    }
    if (offers.empty()) {
        ui->statusbar->showMessage(QStringLiteral("No drive is ready to upgrade."), FINISHED_MESSAGE_MS);
        return;
    }
    if (!setup_.confirm_upgrades(*this, offers))
        return;
    if (close_when_done_)
        return;  // the answer took a while: nothing new starts
    // Every ready drive starts, one per turn: the work of "Upgrade All" is under way from here on,
    // and a request to close waits for it as for the jobs it starts.
    for (const QPointer<QAbstractButton>& button : buttons) {
        start_in_turn([button] {
            if (button && button->isEnabled())  // a panel may have gone or changed its mind meanwhile
                button->click();
        });
    }
}

// A panel's job of an "all" button, started on its turn; the window closes after the last one
// when that was asked for and nothing runs.
void MainWindow::start_in_turn(std::function<void()> start)
{
    all_clicks_.run([this, start = std::move(start)] {
        start();
        close_if_requested();
    });
}

// As many columns of panels as the tab's width holds for the widest panel, at least one: the
// grid never needs scrolling sideways.
int MainWindow::upgrade_columns() const
{
    const QGridLayout& grid = *ui->gridLayoutUpgrade;
    const QMargins margins = grid.contentsMargins();
    const int width = ui->scrollArea->viewport()->width() - margins.left() - margins.right();
    int panel_width = 0;
    for (const JobPanel* panel : upgrade_widgets)
        panel_width = std::max(panel_width, panel->minimumSize().expandedTo(panel->minimumSizeHint()).width());
    if (panel_width <= 0)
        return 1;
    return std::max(1, (width + grid.spacing()) / (panel_width + grid.spacing()));
}

// Places the panels anew when the tab's width holds another number of columns.
void MainWindow::arrange_upgrade_panels()
{
    const int columns = upgrade_columns();
    QGridLayout& grid = *ui->gridLayoutUpgrade;
    for (int column = 0; column < grid.columnCount(); ++column)
        grid.setColumnStretch(column, column < columns ? 1 : 0);  // the columns share the width alike
    for (std::size_t position = 0; position < upgrade_widgets.size(); ++position) {
        JobPanel* panel = upgrade_widgets[position];
        const int row = static_cast<int>(position) / columns;
        const int column = static_cast<int>(position) % columns;
        const int index = grid.indexOf(panel);
        int at_row = 0, at_column = 0, rows = 0, spans = 0;
        if (index >= 0)
            grid.getItemPosition(index, &at_row, &at_column, &rows, &spans);
        if (index >= 0 && at_row == row && at_column == column)
            continue;
        grid.removeWidget(panel);
        grid.addWidget(panel, row, column);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->scrollArea->viewport() && event->type() == QEvent::Resize)
        arrange_upgrade_panels();
    // A panel that shows more (its versions, a message) may need a wider column: placed anew once
    // the loop is idle, after every panel that changed meanwhile.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<JobPanel*>(watched))
        arrange_timer_.start();
    return QMainWindow::eventFilter(watched, event);
}

QStringList MainWindow::upgrade_groups()
{
    const ConfigIni config = read_config_ini();
    if (!config.read) {
        create_log(QStringLiteral("get config.ini content failed: %1").arg(config.failure));
        return {HARD_DISKS, BOOT_DISKS};
    }
    create_log(QStringLiteral("config.ini content is: %1").arg(config.content));
    if (offers_system_disk(config))
        return {SYSTEM_DISKS, HARD_DISKS, BOOT_DISKS};
    return {HARD_DISKS, BOOT_DISKS};
}

void MainWindow::analysis_all()
{
    clear_panels(*formLayoutAnalysis, analysis_widgets, ui->pushButtonAnalysisAll, analysis_builder_);
    const auto selected = get_selected_disks({SYSTEM_DISKS, HARD_DISKS, BOOT_DISKS});
    if (selected.empty()) {
        formLayoutAnalysis->addRow(empty_tab_label(true).release());
        return;
    }
    if (!setup_.panels.make_analysis_panel)
        return;
    for (const auto& worker : selected) {
        analysis_builder_.add([this, worker] {
            JobPanel* panel =
                adopt_panel(setup_.panels.make_analysis_panel(worker, log(), formLayoutAnalysis->parentWidget()),
                            QString::fromStdString(worker->serial_number()), *formLayoutAnalysis,
                            ui->pushButtonAnalysisAll, analysis_widgets, ANALYSIS, analysis_builder_);
            if (panel)
                formLayoutAnalysis->addRow(panel);
        });
    }
}

// What a tab without selected drives says instead of nothing; the tab's layout takes it and
// clears it with the panels.
std::unique_ptr<QLabel> MainWindow::empty_tab_label(bool system_disk_offered) const
{
    QString text;
    if (drives_.system_disk.empty() && drives_.disks.empty() && drives_.bdisks.empty()) {
        text = QStringLiteral("No drives found. Attach a drive and scan again (F5).");
    } else if (!system_disk_offered && drives_.disks.empty() && drives_.bdisks.empty()) {
        text = QStringLiteral(
            "Only the system disk was found; it is offered for upgrade only when "
            "config/config.ini holds 1.");
    } else {
        text = QStringLiteral("No drive is selected. Check a drive in the device tree.");
    }
    auto label = std::make_unique<QLabel>(text);
    label->setObjectName(QStringLiteral("labelEmptyTab"));
    label->setWordWrap(true);
    return label;
}

void MainWindow::clear_panels(QLayout& layout, std::vector<JobPanel*>& panels, QAbstractButton* all_button,
                              PanelBuilder& builder)
{
    builder.clear();
    for (JobPanel* panel : panels) {
        QAbstractButton* button = panel->action_button();
        if (all_button && button)
            all_button->disconnect(button);
    }
    panels.clear();
    while (layout.count() > 0) {
        const std::unique_ptr<QLayoutItem> item(layout.takeAt(0));
        if (QWidget* widget = item ? item->widget() : nullptr) {
            widget->hide();
            widget->deleteLater();
        }
    }
}

JobPanel* MainWindow::adopt_panel(std::unique_ptr<JobPanel> panel, const QString& serial_number, QLayout& layout,
                                  QAbstractButton* all_button, std::vector<JobPanel*>& panels, const QString& job_kind,
                                  const PanelBuilder& builder)
{
    if (!panel)
        return nullptr;
    panel->setParent(layout.parentWidget());
    JobPanel* adopted = panel.release();  // owned by the tab's content from here on
    connect(adopted, &JobPanel::work, this, [this, job_kind] {
        count_panel_job(job_kind, 1);
        job_state_.run();
    });
    connect(adopted, &JobPanel::done, this, [this, job_kind] {
        count_panel_job(job_kind, -1);
        job_state_.finish();
        close_if_requested();
    });
    connect(adopted, &JobPanel::status_changed, this,
            [this, serial_number](const DriveStatus& status) { take_drive_status(serial_number, status); });
    connect(adopted, &JobPanel::preparation_started, this, [this] { count_preparation(1); });
    connect(adopted, &JobPanel::preparation_ended, this, [this] { count_preparation(-1); });
    // What the panel started while it was built, before the window listened.
    count_preparation(adopted->running_preparations());
    for (int job = 0; job < adopted->running_jobs(); ++job) {
        count_panel_job(job_kind, 1);
        job_state_.run();
    }
    panels.push_back(adopted);
    QAbstractButton* button = adopted->action_button();
    if (all_button && button) {
        connect(all_button, &QAbstractButton::clicked, button, [this, target = QPointer<QAbstractButton>(button)] {
            start_in_turn([target] {
                if (target)
                    emit target->clicked();
            });
        });
        if (builder.all_requested() && !close_when_done_)
            emit button->clicked();
    }
    return adopted;
}

void MainWindow::show_about()
{
    About about(SOFTWARE_INFO, this);
    about.exec();
}

// Closing ----------------------------------------------------------------------------------

// A panel's preparation (its drive's information read when it is built) does not make the window
// busy, as it is short and changes nothing on the drive; only the scan waits for it.
void MainWindow::count_preparation(int change)
{
    preparations_ = std::max(0, preparations_ + change);
    ui->actionScan_Drives->setEnabled(preparations_ == 0 && job_state_.state() != JobState::BUSY);
    run_pending_all();
}

void MainWindow::count_panel_job(const QString& kind, int change)
{
    int& count = running_jobs_[kind];
    count = std::max(0, count + change);
}

QString MainWindow::running_work() const
{
    QStringList parts;
    if (scanning())
        parts << QStringLiteral("A drive scan is running");
    if (clicks_waiting())
        parts << QStringLiteral("The drives of an \"all\" button are still being started");
    for (const auto& [kind, count] : running_jobs_) {
        if (count == 0)
            continue;
        parts << QStringLiteral("%1 is running on %2 drive%3")
                     .arg(kind)
                     .arg(count)
                     .arg(count == 1 ? QString() : QStringLiteral("s"));
    }
    if (parts.isEmpty())
        return {};
    return QStringLiteral("%1; closing now waits for %2 to end.")
        .arg(parts.join(QStringLiteral("; ")), parts.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

// Nothing is stopped half-way: a drive left between two steps of a download, or the PCI bus
// between removing functions and the rescan, may be lost. So the window asks, then stays until
// the work has ended and closes by itself.
void MainWindow::closeEvent(QCloseEvent* event)
{
    const QString running = running_work();
    if (running.isEmpty()) {
        log_.sync();
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (close_when_done_)
        return;
    if (!setup_.confirm(*this, running + QStringLiteral("\n\nClose the window when it has ended?")))
        return;
    close_when_done(QStringLiteral("Close requested while work runs; the window closes when it has ended."));
}

void MainWindow::close_when_done(const QString& reason)
{
    close_when_done_ = true;
    create_log(reason);
    ui->statusbar->showMessage(QStringLiteral("Closing when the running work has ended..."));
    close_if_requested();
}

void MainWindow::close_on_signal(int signal_number, int count)
{
    const QString name = QString::fromLatin1(signal_name(signal_number));
    if (running_work().isEmpty()) {
        create_log(QStringLiteral("%1 received; the window closes.").arg(name));
        close();
        return;
    }
    if (count == 2) {
        std::fprintf(stderr,
                     "ondrel: the running drive work (a firmware download is never broken off) is being finished; "
                     "the window closes when it has ended\n");
    }
    if (close_when_done_)
        return;
    close_when_done(QStringLiteral("%1 received while work runs; nothing new starts and the window closes when the "
                                   "running work has ended.")
                        .arg(name));
}

void MainWindow::close_if_requested()
{
    if (close_when_done_ && running_work().isEmpty())
        QTimer::singleShot(0, this, &QWidget::close);
}

// Window drag -------------------------------------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ismoving = true;
        start_point = event->globalPos();
        window_point = frameGeometry().topLeft();
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (ismoving && !isMaximized())
        move(window_point + (event->globalPos() - start_point));
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    ismoving = false;
    QMainWindow::mouseReleaseEvent(event);
}

}  // namespace ondrel
