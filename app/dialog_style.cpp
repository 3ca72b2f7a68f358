/*
 * Gives dialogs a dark look from two sources, a palette and a style sheet built from the same
 * window colours. Message boxes are assembled by hand here rather than by QMessageBox's static
 * functions, so that the style can be applied before the buttons exist; `answer` then runs such a
 * box and turns the outcome into a standard button.
 */
#include "app/dialog_style.h"

#include "app/window_palette.h"

#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>

namespace ondrel {
namespace {

constexpr QRgb BUTTON_PRESSED = qRgb(0, 112, 196);
constexpr QRgb BUTTON_FOCUS = qRgb(160, 224, 255);
constexpr QRgb BUTTON_DISABLED_BORDER = qRgb(80, 92, 102);

// Alpha runs from 0 to 255, so BUTTON_FOCUS becomes "rgba(160, 224, 255, 255)".
QString css(QRgb colour, int alpha = 255)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).arg(alpha);
}

QString dialog_style_sheet()
{
    // One arg() call takes at most nine strings, so %10 is filled by a second call.
    return QStringLiteral(
               "QDialog { background-color: %1; }\n"
               "QWidget { color: %2; }\n"
               "QWidget:disabled { color: %3; }\n"
               "QPushButton { color: %2; background-color: %4; border: 1px solid %5; border-radius: 4px;"
               " padding: 5px 16px; min-width: 64px; }\n"
               "QPushButton:hover { background-color: %6; }\n"
               "QPushButton:pressed { background-color: %7; }\n"
               "QPushButton:focus { border: 2px solid %8; }\n"
               "QPushButton:disabled { color: %3; background-color: %9; border-color: %10; }\n")
        .arg(css(DARK_BASE), css(DARK_TEXT), css(DARK_DIM_TEXT), css(DARK_ACCENT, 45), css(DARK_ACCENT),
             css(DARK_ACCENT, 100), css(BUTTON_PRESSED), css(BUTTON_FOCUS), css(DARK_TEXT, 10))
        .arg(css(BUTTON_DISABLED_BORDER));
}

}  // namespace

void apply_dialog_style(QDialog& dialog)
{
    apply_dark_palette(dialog);
    // The dialog's own rules come last, because the later of two equally specific rules wins.
    dialog.setStyleSheet(dialog_style_sheet() + dialog.styleSheet());
}

std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    // Styled before its buttons are made, so that they are polished with the box's own rules.
    apply_dialog_style(*box);
    // Each standard button is one bit, so shifting visits them all from the lowest up. Without a
    // named default the first with the accept role is taken: for Ok and Cancel that is Ok.
    for (int flag = QMessageBox::FirstButton; flag <= QMessageBox::LastButton; flag <<= 1) {
        const auto standard = static_cast<QMessageBox::StandardButton>(flag);
        if (!buttons.testFlag(standard))
            continue;
        QPushButton* button = box->addButton(standard);
        const bool is_default = default_button == QMessageBox::NoButton
                                    ? box->buttonRole(button) == QMessageBox::AcceptRole
                                    : standard == default_button;
        if (!box->defaultButton() && is_default)
            box->setDefaultButton(button);
    }
    return box;
}

QMessageBox::StandardButton answer(QMessageBox& box)
{
    // exec() gives -1 when the box ended without a button.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

}  // namespace ondrel
