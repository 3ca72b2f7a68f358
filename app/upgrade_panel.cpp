#include "app/upgrade_panel.h"

#include "app/panel_check_box.h"
#include "app/ui/round_progress_bar.h"
#include "app/view_file_button.h"
#include "utils/log_files.h"
#include "ui_upgrade_box.h"

#include <QRadialGradient>
#include <QTextBrowser>
#include <QTimer>

namespace ondrel {

namespace {

constexpr int MESSAGE_MIN_HEIGHT = 100;
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The bar's palette: a soft blue halo around a dark donut.
void apply_progress_palette(QRoundProgressBar& bar)
{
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
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setBrush(group, role, QBrush(halo));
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

QString box_colour(const QString& header, const QString& body)
{
    if (header == QLatin1String("ERROR"))
        return QStringLiteral("ff0000");
    if (header == QLatin1String("WARNING"))
        return QStringLiteral("ffaa00");
    if (header == QLatin1String("INFO")) {
        return body.contains(QLatin1String("success"), Qt::CaseInsensitive) ? QStringLiteral("00ff00")
                                                                            : QStringLiteral("ffffff");
    }
    return QStringLiteral("ffaa00");
}

}  // namespace

Upgrade::Upgrade(std::shared_ptr<DiskWorker> disk, SharedPackages files, const QString& log, std::filesystem::path base,
                 QWidget* parent)
    : JobPanel(parent), ui(std::make_unique<Ui_UpgradeBox>()),
      flow_(std::make_unique<UpgradeFlow>(std::move(disk), std::move(files), log, base))
{
    ui->setupUi(this);
    ui->groupBox->setTitle(qs(flow_->disk().serial_number()));
    add_view_file_button(
        *this, *ui->buttonLayout, QStringLiteral("pushButtonViewLog"), QStringLiteral("Log"),
        [base, file = upgrade_log_file_name(flow_->disk().serial_number())] { return todays_log(base, file); });
    style_panel_check_box(*ui->groupBox);
    apply_progress_palette(*ui->progressBar);
    UpgradeFlow* flow = flow_.get();
    connect(flow, &UpgradeFlow::prepared, this, &Upgrade::on_prepared);
    connect(flow, &UpgradeFlow::ready_changed, ui->pushButtonUpgrade, &QPushButton::setEnabled);
    connect(flow, &UpgradeFlow::current_product_version_changed, ui->labelCurrentProductVersion, &QLabel::setText);
    connect(flow, &UpgradeFlow::upgrade_product_version_changed, ui->labelUpgradeProductVersion, &QLabel::setText);
    connect(flow, &UpgradeFlow::message, this, &Upgrade::show_box);
    connect(flow, &UpgradeFlow::started, this, &Upgrade::on_started);
    connect(flow, &UpgradeFlow::messages_withdrawn, this, [this] {
        remove_box(info_box_);
        remove_box(warning_box_);
    });
    connect(flow, &UpgradeFlow::progress_changed, this, &Upgrade::on_progress);
    connect(flow, &UpgradeFlow::blocking, this, &Upgrade::start_animation);
    connect(flow, &UpgradeFlow::ended, this, &Upgrade::on_ended);
    start_preparation();
    flow_->prepare();
}

Upgrade::~Upgrade() = default;

QAbstractButton* Upgrade::action_button()
{
    return ui->pushButtonUpgrade;
}

QRoundProgressBar& Upgrade::progress_bar()
{
    return *ui->progressBar;
}

QString Upgrade::current_product_version() const
{
    return ui->labelCurrentProductVersion->text();
}

QString Upgrade::upgrade_product_version() const
{
    return ui->labelUpgradeProductVersion->text();
}

PanelOffer Upgrade::offer() const
{
    const QString from = current_product_version();
    const QString to = upgrade_product_version();
    const QString change = from.isEmpty() && to.isEmpty() ? QString() : QStringLiteral("%1 \u2192 %2").arg(from, to);
    return {ui->groupBox->title(), change, flow_->loses_data()};
}

QTextBrowser* Upgrade::message_box(const QString& header, const QString& body)
{
    const QString title = header.toUpper();
    const QString colour = box_colour(title, body);
    QTextBrowser* box = spare_box_ ? spare_box_.data() : new_message_box();
    spare_box_ = nullptr;
    // Drive texts are shown as text, never as markup.
    box->setHtml(QStringLiteral("<html><body><p><span style=\" font-weight:600; color:#%1;\">%2</span></p>"
                                "<p><span style=\" color:#%1;\">%3</span></p></body></html>")
                     .arg(colour, title.toHtmlEscaped(), body.toHtmlEscaped()));
    // A box laid out before keeps its width: fitted now. A new one is fitted once the layout has
    // given it a width (fitting it at its first, arbitrary width would lay its text out for nothing).
    if (box->testAttribute(Qt::WA_Resized))
        fit_box_height(*box);
    ui->verticalLayout->insertWidget(0, box);  // owned by the group box from here on
    box->show();
    return box;
}

QTextBrowser* Upgrade::new_message_box()
{
    // Made where it is shown, so it takes the panel's style (and the font its text is laid out
    // in) once, before its text.
    auto* box = new QTextBrowser(ui->verticalLayout->parentWidget());
    box->setObjectName(QStringLiteral("textBrowser"));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);  // a message, not a control: no Tab stop
    box->setMinimumHeight(MESSAGE_MIN_HEIGHT);
    box->viewport()->installEventFilter(this);  // fitted again at each width it is given
    return box;
}

// A box's text area has been resized (it is, once the box has taken its new size): its text is
// fitted at its new width.
bool Upgrade::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        auto* box = qobject_cast<QTextBrowser*>(watched->parent());
        if (box && box->viewport() == watched)  // only message boxes' text areas are watched
            fit_box_height(*box);
    }
    return JobPanel::eventFilter(watched, event);
}

// A message box is as high as its text at the box's width: no scroll bar hides a warning. The
// text is laid out anew only for a new width (a new width of the document lays out all of it,
// even the same width again); resizes that keep a box's width cost nothing.
void Upgrade::fit_box_height(QTextBrowser& box)
{
    const qreal width = box.viewport()->width();
    if (box.document()->textWidth() != width)
        box.document()->setTextWidth(width);
    box.setFixedHeight(std::max(MESSAGE_MIN_HEIGHT, static_cast<int>(box.document()->size().height()) + 10));
}

void Upgrade::show_box(const QString& header, const QString& body)
{
    QTextBrowser* box = message_box(header, body);
    if (header == QLatin1String("info")) {
        info_box_ = box;
    } else if (header == QLatin1String("error")) {
        error_box_ = box;
    } else {
        warning_box_ = box;
    }
}

void Upgrade::remove_box(QPointer<QTextBrowser>& box)
{
    if (!box)
        return;
    ui->verticalLayout->removeWidget(box);
    box->hide();
    if (spare_box_) {
        box->deleteLater();
    } else {
        box->clear();
        spare_box_ = box;
    }
    box = nullptr;
}

void Upgrade::on_prepared()
{
    connect(ui->pushButtonUpgrade, &QPushButton::clicked, this, &Upgrade::upgrade, Qt::UniqueConnection);
    if (!timer_) {
        timer_ = new QTimer(this);  // owned by the panel
        connect(timer_, &QTimer::timeout, this, &Upgrade::step_animation);
    }
    // The box for the upgrade's closing message is made now, on a turn of its own, while the
    // window waits for the technician: not when eight drives finish at once. A drive that cannot
    // be upgraded needs none.
    if (flow_->ready()) {
        QTimer::singleShot(0, this, [this] {
            if (spare_box_)
                return;
            spare_box_ = new_message_box();
            spare_box_->hide();  // kept out of sight, also when the panel is shown
        });
    }
    end_preparation();  // last: the window may press "Upgrade All" as soon as it hears of it
}

void Upgrade::upgrade()
{
    if (!ui->pushButtonUpgrade->isEnabled())
        return;
    flow_->upgrade();
}

void Upgrade::on_started()
{
    setEnabled(false);
    report_status({DriveState::working, 0});
    start_job();
}

void Upgrade::on_progress(int percent)
{
    if (timer_)
        timer_->stop();
    ui->progressBar->setValue(percent);
    report_status({DriveState::working, percent});
}

void Upgrade::start_animation(int start, int end, int seconds)
{
    ui->progressBar->setValue(start);
    target_progress = end;
    if (end <= start || !timer_)
        return;  // nothing to animate
    const long long interval = 1000LL * seconds / (end - start);
    timer_->start(static_cast<int>(std::clamp<long long>(interval, 0, INT_MAX)));
}

void Upgrade::step_animation()
{
    const int value = static_cast<int>(ui->progressBar->value()) + 1;
    ui->progressBar->setValue(value);
    report_status({DriveState::working, value});
    if (value >= target_progress)
        timer_->stop();
}

void Upgrade::on_ended(bool succeeded)
{
    if (timer_)
        timer_->stop();
    setEnabled(true);
    ui->pushButtonUpgrade->setEnabled(false);
    if (!succeeded)
        report_status({DriveState::failed, 0});
    else
        report_status({flow_->restart_required() ? DriveState::restart_needed : DriveState::done, 100});
    end_job();
}

}  // namespace ondrel
