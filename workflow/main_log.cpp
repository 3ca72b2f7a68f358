/*
 * Keeps each line in memory before trying the sealed file, with line writes and syncs sharing one
 * wrapper that turns standard exceptions into stored messages.
 */
#include "workflow/main_log.h"

#include "utils/log_files.h"

#include <exception>
#include <functional>

namespace ondrel {

MainLog::MainLog(const std::optional<AesKey256>& key)
{
    // Nothing else sets file_, so is_sealed() keeps its answer for the object's lifetime.
    if (key)
        file_.emplace(main_log_file_name, *key);
}

void MainLog::create_log(const QString& line)
{
    text_ += line;
    text_ += QLatin1Char('\n');
    if (!file_)
        return;
    guarded([this, &line] { file_->create_log(line.toStdString()); });
}

void MainLog::sync()
{
    if (file_)
        guarded([this] { file_->sync(); });
}

void MainLog::guarded(const std::function<void()>& write)
{
    try {
        write();
        // Skipped when write() throws; a successful sync also clears an earlier line's error.
        write_error_.clear();
    } catch (const std::exception& error) {
        write_error_ = QString::fromStdString(error.what());
        // If writes fail with A, succeed, then fail with B, this still holds A while write_error_
        // holds B.
        if (first_write_error_.isEmpty())
            first_write_error_ = write_error_;
    }
}

}  // namespace ondrel
