/*
 * Builds one rich-text string from the offers and asks it as a Yes/No box. Each offer becomes a
 * list item, and the same pass counts the drives that lose data, which decides whether the backup
 * paragraph appears. Making the box is separate from asking, so it can be built without waiting
 * for an answer.
 */
#include "app/upgrade_all_question.h"

#include "app/dialog_style.h"
#include "app/job_panel.h"

#include <QString>
#include <QWidget>

namespace ondrel {
namespace {

// The orange of the panels' data-loss warning.
const char* const DATA_LOSS_COLOUR = "#ffaa00";

QString drive_line(const PanelOffer& drive)
{
    // Both drive texts are escaped because the box renders markup: a "<" in one must show as a
    // character, not open a tag.
    QString line = drive.drive.toHtmlEscaped();
    if (!drive.change.isEmpty())
        line += QStringLiteral(": ") + drive.change.toHtmlEscaped();
    if (!drive.loses_data)
        return QStringLiteral("<li>%1</li>").arg(line);
    // Both values go into one arg call, so a "%1" inside the drive's text is not taken for a
    // placeholder.
    return QStringLiteral("<li style=\"color: %1\"><b>%2</b>: its data will be lost</li>").arg(DATA_LOSS_COLOUR, line);
}

QString question_text(const std::vector<PanelOffer>& drives)
{
    int losing = 0;
    QString list;
    for (const PanelOffer& drive : drives) {
        list += drive_line(drive);
        losing += drive.loses_data ? 1 : 0;
    }
    QString text = drives.size() == 1
                       ? QStringLiteral("<p>Upgrade the firmware of this drive?</p>")
                       : QStringLiteral("<p>Upgrade the firmware of these %1 drives?</p>").arg(drives.size());
    text += QStringLiteral("<ul>%1</ul>").arg(list);
    if (losing > 0) {
        // With one losing drive %2 is empty ("the drive marked"); with two it is "s" ("the drives
        // marked").
        text += QStringLiteral(
                    "<p style=\"color: %1\">Back up the data of the drive%2 marked in orange first: the "
                    "upgrade erases it.</p>")
                    .arg(DATA_LOSS_COLOUR, losing == 1 ? QString() : QStringLiteral("s"));
    }
    text += QStringLiteral("<p>Keep every drive powered and attached until its upgrade has ended.</p>");
    return text;
}

}  // namespace

std::unique_ptr<QMessageBox> make_upgrade_all_question(QWidget& parent, const std::vector<PanelOffer>& drives)
{
    auto box = make_message_box(QMessageBox::Question, &parent, QStringLiteral("Upgrade All"), question_text(drives),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    box->setObjectName(QStringLiteral("upgradeAllQuestion"));
    box->setTextFormat(Qt::RichText);
    return box;
}

bool ask_upgrade_all(QWidget& parent, const std::vector<PanelOffer>& drives)
{
    // The temporary box lives until the end of this full expression, so it outlasts the wait for
    // the answer.
    return answer(*make_upgrade_all_question(parent, drives)) == QMessageBox::Yes;
}

}  // namespace ondrel
