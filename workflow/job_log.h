#pragma once
// A drive job's diagnostic log (an upgrade's or an analysis's): its text kept in memory and, when
// the log key is installed, sealed into the day's file after every line. A line that cannot be
// written never stops the job (the next line tries the file again), but the record of what was
// done to a drive is part of the job: the first failure is kept, naming the file and the error,
// for whoever reports the job's end.

#include "utils/sealed_log.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ondrel {

class JobLog {
public:
    // `file_name` is the log's file in the day's folder below `base` ("log" of the working folder
    // when empty); `initial_text` is what the log starts with (the main log's text).
    JobLog(const std::string& file_name, const QString& initial_text, const std::filesystem::path& base = {});

    // Flushes whatever was not yet flushed: the log, as the job's record, is durable.
    ~JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // Appends `line`; answers true when this line's write is the first that failed.
    bool create_log(const QString& line);
    // Makes the lines written so far durable (the owner calls it when its job ends); answers true
    // when this is the first failure.
    bool sync();

    const QString& text() const { return text_; }
    // Why the first failed write failed ("cannot write <file>: <error>"), or empty.
    const QString& write_failure() const { return write_failure_; }

private:
    // Runs a write of the file; answers true when it is the first that failed.
    bool guarded(const std::function<void()>& write);

    QString text_;
    std::optional<SealedLog> file_;
    QString write_failure_;
};

}  // namespace ondrel
