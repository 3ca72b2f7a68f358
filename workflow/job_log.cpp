#include "workflow/job_log.h"

#include "utils/installed_keys.h"

#include <exception>
#include <functional>

namespace ondrel {

JobLog::JobLog(const std::string& file_name, const QString& initial_text, const std::filesystem::path& base)
    : text_(initial_text)
{
    if (const auto key = installed_keys().vda_key)
        file_.emplace(file_name, *key, base, initial_text.toStdString());
}

JobLog::~JobLog()
{
    sync();
}

bool JobLog::create_log(const QString& line)
{
    text_ += line;
    text_ += QLatin1Char('\n');
    if (!file_)
        return false;
    return guarded([this, &line] { file_->create_log(line.toStdString()); });
}

bool JobLog::sync()
{
    if (!file_)
        return false;
    return guarded([this] { file_->sync(); });
}

bool JobLog::guarded(const std::function<void()>& write)
{
    try {
        write();
    } catch (const std::exception& error) {
        if (!write_failure_.isEmpty())
            return false;
        write_failure_ = QString::fromStdString(error.what());
        return true;
    }
    return false;
}

}  // namespace ondrel
