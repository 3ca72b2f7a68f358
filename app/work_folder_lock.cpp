/*
 * Turns the exception of a failed lock into a message and a false result.
 */
#include "app/work_folder_lock.h"

#include "app/dialog_style.h"

#include <QString>

#include <cstdio>
#include <exception>

namespace ondrel {

bool lock_work_folder(std::optional<FolderLock>& lock, bool tell_in_a_box)
{
    try {
        // Built inside the caller's optional, so the lock lasts as long as the caller keeps it; if
        // the constructor throws, the optional is left empty.
        lock.emplace();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ondrel: %s\n", error.what());
        if (tell_in_a_box) {
            const auto box =
                make_message_box(QMessageBox::Critical, nullptr, QStringLiteral("Working folder in use"),
                                 QStringLiteral("The tool cannot start: %1.").arg(QString::fromLocal8Bit(error.what())),
                                 QMessageBox::Ok);
            answer(*box);
        }
        return false;
    }
}

}  // namespace ondrel
