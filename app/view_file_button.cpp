/*
 * Makes a styled button whose click works out the file's path and hands it, with the installed
 * key, to the viewer. Path and key are both looked up at the click, not when the button is made.
 * Paired with a callback that calls todays_log, a button left open past midnight therefore follows
 * the log folder to the new day.
 */
#include "app/view_file_button.h"

#include "app/sealed_file_viewer.h"
#include "utils/clock.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"

#include <QBoxLayout>
#include <QPushButton>

#include <memory>
#include <utility>

namespace ondrel {
namespace {

// The panels' small buttons: the look of "Analyze", with the same focus frame.
const char* const VIEW_BUTTON_STYLE =
    "QPushButton { border: 1px solid rgb(11, 178, 255); border-radius: 3px; background-color: rgba(11, 178, 255, 40);"
    " padding: 3px 10px; min-height: 22px; }\n"
    "QPushButton:hover { background-color: rgba(11, 178, 255, 110); }\n"
    "QPushButton:focus { border: 2px solid rgb(160, 224, 255); }\n"
    "QPushButton:disabled { border-color: rgb(120, 120, 120); color: rgb(150, 150, 150); background: transparent; }";

}  // namespace

QPushButton* add_view_file_button(QWidget& panel, QBoxLayout& layout, const QString& object_name, const QString& text,
                                  std::function<std::filesystem::path()> file)
{
    auto button = std::make_unique<QPushButton>(text, layout.parentWidget());  // styled once, in its place
    button->setObjectName(object_name);
    button->setAccessibleName(text);
    button->setToolTip(QStringLiteral("Show it in the read-only viewer"));
    button->setStyleSheet(QLatin1String(VIEW_BUTTON_STYLE));
    // The panel is the connection's context object: Qt drops the connection when the panel is
    // destroyed, so the captured reference is not used after that.
    QObject::connect(button.get(), &QPushButton::clicked, &panel, [&panel, file = std::move(file)] {
        open_sealed_file_viewer(panel, file(), installed_keys().vda_key);
    });
    // Taken before release() empties the unique_ptr, as the caller still needs the pointer.
    QPushButton* added = button.get();
    layout.addWidget(button.release());  // owned by the layout's widget
    return added;
}

std::filesystem::path todays_log(const std::filesystem::path& base, const std::string& file_name)
{
    return log_folder(base, clock().now()) / file_name;  // the day the logs are written for
}

}  // namespace ondrel
