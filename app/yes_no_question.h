#pragma once

class QString;
class QWidget;

namespace ondrel {

// Asks `question` in a message box over `parent`, titled like the window, with "Yes" and "No"
// ("No" the default): true when the user answers "Yes".
bool ask_yes_no(QWidget& parent, const QString& question);

}  // namespace ondrel
