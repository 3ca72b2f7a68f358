#pragma once
// The small buttons of a panel that show one of its drive's sealed files (the day's log of its
// upgrade or analysis, its archive) in the read-only viewer, opened with the installed key.

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace ondrel {

// Adds a button named `object_name` with `text` to `layout`; a click shows the file `file` names
// at that moment beside `panel`.
QPushButton* add_view_file_button(QWidget& panel, QBoxLayout& layout, const QString& object_name, const QString& text,
                                  std::function<std::filesystem::path()> file);

// The log `file_name` of today's log folder below `base` (empty: the working folder), today by
// the clock the logs are written by.
std::filesystem::path todays_log(const std::filesystem::path& base, const std::string& file_name);

}  // namespace ondrel
