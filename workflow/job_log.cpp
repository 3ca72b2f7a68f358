#include "workflow/job_log.h"

#include "utils/installed_keys.h"
#include "utils/spare_threads.h"

#include <QObject>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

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

void JobLog::write_first_line_aside(QObject* context, std::function<void()> tell)
{
    first_aside_ = true;
    turn_ = std::make_unique<JobLogTurn>();
    QObject::connect(
        turn_.get(), &JobLogTurn::caught_up, context, [this] { take_caught_up(); }, Qt::QueuedConnection);
    tell_failure_ = std::move(tell);
}

bool JobLog::create_log(const QString& line)
{
    text_ += line;
    text_ += QLatin1Char('\n');
    if (!file_)
        return false;
    std::string bytes = line.toStdString();
    if (first_aside_) {
        first_aside_ = false;
        if (start_aside([this, bytes] { file_->create_log(bytes); }))
            return false;
        // No thread to spare: the line is written here, as any other.
    }
    if (still_writing(bytes))
        return false;
    const bool late = join_writer();
    const bool now = guarded([this, &bytes] { file_->create_log(bytes); });
    return late || now;
}

bool JobLog::sync()
{
    if (!file_)
        return false;
    const bool late = join_writer();
    const bool now = guarded([this] { file_->sync(); });
    return late || now;
}

void JobLog::sync_aside(std::function<void()> then)
{
    if (file_ && writer_.valid()) {
        when_caught_up([this, then = std::move(then)]() mutable { sync_aside(std::move(then)); });
        return;
    }
    if (file_ && turn_ && start_aside([this] { file_->sync(); })) {
        when_caught_up(std::move(then));
        return;
    }
    if (file_ && guarded([this] { file_->sync(); }) && tell_failure_)
        tell_failure_();
    then();
}

bool JobLog::start_aside(std::function<void()> write)
{
    writing_ = true;  // no other thread: an earlier one has been waited for
    try {
        auto written = std::make_shared<std::promise<void>>();
        std::future<void> ended = written->get_future();
        spare_threads().run([this, written, write = std::move(write)]() mutable {
            write_in_order(std::move(write));
            written->set_value();  // the last touch of this log: its owner may end it from here on
        });
        writer_ = std::move(ended);  // the owner hears of the end through its event loop: after this
        return true;
    } catch (const std::system_error&) {
        writing_ = false;
        return false;
    }
}

void JobLog::write_in_order(std::function<void()> write)
{
    for (bool more = true; more;) {
        std::string failure;
        try {
            write();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (writer_failure_.empty())
            writer_failure_ = std::move(failure);
        more = !queued_.empty();
        if (more) {
            write = [this, line = std::move(queued_.front())] { file_->create_log(line); };
            queued_.pop_front();
        } else {
            writing_ = false;  // the owner's thread writes the next line itself, once it has waited for this one
        }
    }
    if (turn_)
        emit turn_->caught_up();
}

bool JobLog::still_writing(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (writing_)
        queued_.push_back(line);
    return writing_;
}

const QString& JobLog::write_failure() const
{
    join_writer();
    return write_failure_;
}

bool JobLog::join_writer() const
{
    if (!writer_.valid())
        return false;
    writer_.get();  // the thread's writes, its queue and its failure are ordered before what follows
    const QString failure = QString::fromStdString(std::exchange(writer_failure_, {}));
    if (failure.isEmpty() || !write_failure_.isEmpty())
        return false;
    write_failure_ = failure;
    return true;
}

// The thread's failure is told unless a line or a sync of the owner has taken it meanwhile.
void JobLog::take_caught_up()
{
    if (join_writer() && tell_failure_)
        tell_failure_();
    for (const auto& then : std::exchange(after_caught_up_, {}))
        then();
}

void JobLog::when_caught_up(std::function<void()> then)
{
    if (writer_.valid()) {
        after_caught_up_.push_back(std::move(then));  // take_caught_up is on its way
        return;
    }
    then();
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
