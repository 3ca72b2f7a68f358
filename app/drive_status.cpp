/*
 * Turns a drive's state into what the user sees: a text, a colour and an icon for one drive, and a
 * one-line summary over many. The switches name every state, and the icon table is indexed by the
 * state's numeric value, so a new state has to be added to each of them.
 */
#include "app/drive_status.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <array>
#include <cstddef>

namespace ondrel {
namespace {

constexpr int DOT_SIZE = 16;

// A round dot in the state's colour, for the states without a standard icon of their own.
QIcon dot_icon(const QColor& colour)
{
    QPixmap dot(DOT_SIZE, DOT_SIZE);
    // A new pixmap's pixels are undefined, so they are cleared before the dot is drawn.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Leaves a margin of 3 pixels on each side, which makes the dot 16 - 6 = 10 pixels wide.
    painter.drawEllipse(QRectF(3, 3, DOT_SIZE - 6, DOT_SIZE - 6));
    return QIcon(dot);
}

QString plural(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

}  // namespace

QString status_text(const DriveStatus& status)
{
    switch (status.state) {
    case DriveState::ready:
        return QStringLiteral("ready");
    case DriveState::working:
        // The second percent sign has no digit after it, so arg() leaves it alone: 42 gives "42
        // %".
        return QStringLiteral("%1 %").arg(status.percent);
    case DriveState::done:
        return QStringLiteral("done");
    case DriveState::restart_needed:
        return QStringLiteral("restart needed");
    case DriveState::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QColor status_colour(DriveState state)
{
    switch (state) {
    case DriveState::ready:
        return QColor(190, 196, 204);
    case DriveState::working:
        return QColor(11, 178, 255);
    case DriveState::done:
        return QColor(0, 220, 90);
    case DriveState::restart_needed:
        return QColor(255, 170, 0);
    case DriveState::failed:
        return QColor(255, 80, 80);
    }
    return {};
}

namespace {

QIcon make_status_icon(DriveState state)
{
    QStyle* style = QApplication::style();
    switch (state) {
    case DriveState::done:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case DriveState::restart_needed:
        return style->standardIcon(QStyle::SP_BrowserReload);
    case DriveState::failed:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    // These two share the dot and differ only in its colour.
    case DriveState::ready:
    case DriveState::working:
        break;
    }
    return dot_icon(status_colour(state));
}

}  // namespace

// Made once per state, as a drive's percent changes often while it works; kept for the process's
// lifetime (never destroyed after the application that drew them).
QIcon status_icon(DriveState state)
{
    // The entries must stand in the order of DriveState. They are made at the first call, which
    // therefore needs the application object, and they keep the look of the style in use then.
    static const auto* const icons = new std::array<QIcon, 5>{
        make_status_icon(DriveState::ready), make_status_icon(DriveState::working), make_status_icon(DriveState::done),
        make_status_icon(DriveState::restart_needed), make_status_icon(DriveState::failed)};
    return (*icons)[static_cast<std::size_t>(state)];
}

QString progress_summary(const std::map<QString, DriveStatus>& drives)
{
    int given = 0, ended = 0, failed = 0, restarts = 0;
    for (const auto& [serial, status] : drives) {
        if (status.state == DriveState::ready)
            continue;
        ++given;
        // A drive that needs a restart counts as done and is also named separately; a failed one
        // counts as given but not as done. With two done, one needing a restart, one failed, one
        // working and three ready, the text is "3 of 5 done, 1 failed, 1 needs a computer
        // restart".
        ended += status.state == DriveState::done || status.state == DriveState::restart_needed ? 1 : 0;
        failed += status.state == DriveState::failed ? 1 : 0;
        restarts += status.state == DriveState::restart_needed ? 1 : 0;
    }
    if (given == 0)
        return {};
    QString summary = QStringLiteral("%1 of %2 done").arg(ended).arg(given);
    if (failed > 0)
        summary += QStringLiteral(", %1").arg(plural(failed, "failed", "failed"));
    if (restarts > 0)
        summary += QStringLiteral(", %1").arg(plural(restarts, "needs a computer restart", "need a computer restart"));
    return summary;
}

}  // namespace ondrel
