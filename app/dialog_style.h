#pragma once
// Dialogs are windows of their own: the main window's style sheet reaches them (its light text
// for every widget) while its dark palette does not. These give them the window's dark look,
// whatever style sheet their parent carries.

#include <QMessageBox>

#include <memory>

class QDialog;
class QString;
class QWidget;

namespace ondrel {

// Light text on the window's dark blue-grey, buttons dark with light text and a visible focus
// frame. The rules of the dialog's own style sheet keep precedence over these.
void apply_dialog_style(QDialog& dialog);

// A message box in that look, with the buttons and default button QMessageBox's static
// functions give it (`default_button` NoButton: the first button that accepts).
std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// Shows `box` until it is answered, as the static functions do: the standard button clicked,
// Cancel when the box was closed otherwise.
QMessageBox::StandardButton answer(QMessageBox& box);

}  // namespace ondrel
