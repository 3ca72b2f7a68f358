/*
 * Asks a modal-style question through the shared dialog helpers; an answer other than Yes counts
 * as a refusal, so callers need only one test.
 */
#include "app/yes_no_question.h"

#include "app/dialog_style.h"

#include <QString>
#include <QWidget>

namespace ondrel {

bool ask_yes_no(QWidget& parent, const QString& question)
{
    const auto box = make_message_box(QMessageBox::Question, &parent, parent.windowTitle().trimmed(), question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer(*box) == QMessageBox::Yes;
}

}  // namespace ondrel
