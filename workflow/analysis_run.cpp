#include "workflow/analysis_run.h"

#include "disk/jobs/job_requests.h"
#include "disk/jobs/job_status.h"

#include "disk/analysis/analysis_archive.h"
#include "disk/record/parse.h"
#include "utils/clock.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"
#include "utils/thread_end.h"
#include "utils/thread_stack.h"
#include "workflow/software_info.h"

#include <QDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace ondrel {

namespace {

constexpr int PACING_INTERVAL_MS = 600;
constexpr int PACING_END = 20;
constexpr int TIME_OUT_CODE = DiskWorker::TIMEOUT;

}  // namespace

QString analyzed_tool()
{
    return SOFTWARE_INFO.product_name + QStringLiteral("-") + SOFTWARE_INFO.file_version;
}

AnalysisRun::AnalysisRun(std::shared_ptr<DiskWorker> disk, const QString& log, QObject* parent)
    : QObject(parent), disk_(std::move(disk)), log_(analyze_log_file_name(disk_->serial_number()), log)
{
    // The copy of the main log is written on a thread of its own: eight analyses start at once,
    // and a failure is told before the run ends (its sync).
    log_.write_first_line_aside(this, [this] { tell_log_failure(true); });
}

AnalysisRun::~AnalysisRun()
{
    if (sealing_) {
        // The archive is the analysis's record: it is finished and logged before the run goes
        // (the log is made durable as it goes too). Nobody listens any more.
        disconnect();
        log_seal_outcome();
        return;
    }
    if (!running_)
        return;
    // Nothing is waiting for this analysis any more: a journal read in progress may stop early.
    stop_listening();
    disk_->jfs_stop = true;
}

// Start -------------------------------------------------------------------------------------

void AnalysisRun::start()
{
    if (running_)
        return;
    set_progress(0);
    drop_journal();
    data_ = start_analysis_record(disk_->serial_number(), analyzed_tool().toStdString());
    archive_file_.clear();
    archive_folder_.clear();
    running_ = true;
    cancelled_ = false;
    failed_answers_ = 0;
    listen(&AnalysisRun::collect);
    cmd_num = static_cast<int>(COLLECTION_JOBS.size());
    cmd_idx = 1;
    cmd = QString::fromLatin1(COLLECTION_JOBS.front());
    start_timer(PACING_INTERVAL_MS);
    disk_->post(cmd.toStdString());
}

void AnalysisRun::cancel()
{
    if (!running_ || cancelled_ || sealing_ || ending_)
        return;  // an archive being sealed is finished: the run ends with it
    cancelled_ = true;
    if (data_.contains(JOURNAL_KEY)) {
        // The journal read stops before its next piece and ends without a message.
        disk_->jfs_stop = true;
        end_early(QStringLiteral("The analysis was stopped"));
    }
}

void AnalysisRun::end_early(const QString& text)
{
    stop_timer();
    create_log(QStringLiteral("ERROR:") + text);
    stop_listening();
    running_ = false;
    tell_log_failure(log_.sync());
    emit failed(text);
    emit ended();
}

int AnalysisRun::answer_count()
{
    return static_cast<int>(COLLECTION_JOBS.size()) + 1;
}

void AnalysisRun::count_answer(int code)
{
    if (code != STATUS_OK && !disk_->answered_not_supported())
        ++failed_answers_;
}

void AnalysisRun::pacing_step()
{
    if (progress_ < 99)
        set_progress(progress_ + 1);
    if (progress_ == PACING_END)
        stop_timer();
}

void AnalysisRun::set_progress(int percent)
{
    if (percent == progress_)
        return;
    progress_ = percent;
    emit progress_changed(percent);
}

// Collection --------------------------------------------------------------------------------

void AnalysisRun::collect(int code, const QString& text)
{
    if (code == TIME_OUT_CODE) {
        end_early(text);
        return;
    }
    stop_timer();
    create_log(
        QStringLiteral("Get %1, error code is %2, current analyze percent is %3%").arg(cmd).arg(code).arg(progress_));
    if (code != STATUS_OK)
        create_log(QStringLiteral("WARNING:") + text);
    if (cmd == QLatin1String("info"))
        create_log(text);
    // A loader-mode worker sends the trace of a failed read (code 1) ahead of the job's result.
    if (code == STATUS_TRACE_AHEAD)
        return;

    count_answer(code);
    data_[cmd.toStdString()] = analysis_answer(code, text.toStdString());
    ++cmd_idx;
    if (cmd_idx <= cmd_num) {
        const double bar = progress_;
        const double percent = (40 - bar) * (static_cast<double>(cmd_idx) / (cmd_num - 1)) + bar;
        create_log(QString());
        set_progress(static_cast<int>(std::trunc(percent)));
    }
    if (cancelled_) {
        end_early(QStringLiteral("The analysis was stopped"));
        return;
    }
    const std::size_t done_jobs = static_cast<std::size_t>(cmd_idx - 1);
    if (done_jobs < COLLECTION_JOBS.size()) {
        cmd = QString::fromLatin1(COLLECTION_JOBS[done_jobs]);
        disk_->post(cmd.toStdString());
        return;
    }
    stop_listening();
    start_get_jfs_log();
}

// Journal -----------------------------------------------------------------------------------

void AnalysisRun::start_get_jfs_log()
{
    disk_->jfs_stop = false;
    data_[JOURNAL_KEY] = analysis_answer(0, std::string());
    drop_journal();
    try {
        // Beside the archives, on the disk the archive goes to.
        journal_ = std::make_shared<JournalSpool>(archive_root({}));
    } catch (const std::exception& error) {
        journal_failure_ = error.what();
    }
    listen(&AnalysisRun::get_jfs_log);
    disk_->post(JfsRequest{2, 0, 0, false, false}.to_request());
}

void AnalysisRun::get_jfs_log(int code, const QString& text)
{
    create_log(QStringLiteral("Get jfs log, error code is %1").arg(code));
    if (code == STATUS_OK) {
        try {
            const Record piece = parse_record(text.toStdString());
            const Value* journal = piece.find("log");
            if (journal && journal->is_text() && !journal->as_text().empty()) {
                keep_journal_piece(journal->as_text());
                const Value* percent = piece.find("percent");
                if (percent && percent->is_text() && !percent->as_text().empty()) {
                    const double value = std::stod(percent->as_text());
                    set_progress(static_cast<int>(std::trunc(value * 0.6 + 40)));
                }
            }
        } catch (const std::exception& error) {
            create_log(QStringLiteral("WARNING:a journal piece cannot be read: ") +
                       QString::fromStdString(error.what()));
        }
        return;
    }
    if (code == STATUS_END || code == STATUS_EMPTY_LOG) {
        // Code 2: the loader found the journal empty and has ended its job; nothing more will come,
        // so the analysis concludes with the empty journal.
        create_log(text);
    } else {
        create_log(QStringLiteral("ERROR:") + text);
        drop_journal();
        data_[JOURNAL_KEY] = analysis_answer(code, text.toStdString());
        count_answer(code);
    }
    conclude();
}

void AnalysisRun::keep_journal_piece(const std::string& piece)
{
    whole_record_.reset();
    if (!journal_)
        return;  // the journal could not be kept: the archive says why
    try {
        journal_->append(piece);
    } catch (const std::exception& error) {
        journal_failure_ = error.what();
        journal_.reset();
    }
}

void AnalysisRun::drop_journal()
{
    journal_.reset();
    journal_failure_.clear();
    whole_record_.reset();
}

const nlohmann::ordered_json& AnalysisRun::data() const
{
    if (!journal_)
        return data_;
    if (!whole_record_) {
        whole_record_ = data_;
        (*whole_record_)[JOURNAL_KEY]["info"] = journal_->text();
    }
    return *whole_record_;
}

void AnalysisRun::conclude()
{
    stop_listening();
    set_progress(100);
    emit collected();
    pack();
}

// Archive -----------------------------------------------------------------------------------

void AnalysisRun::pack()
{
    const auto now = clock().now();
    sealed_file_ = archive_path({}, disk_->serial_number(), now);
    sealed_folder_ = ondrel::archive_folder({}, now);
    seal_failure_.clear();
    // The thread owns what it seals: a copy of the record and a share of the journal.
    sealing_.reset(QThread::create([this, file = sealed_file_, record = data_, journal = journal_,
                                    journal_failure = journal_failure_, key = installed_keys().vda_key] {
        try {
            if (!key)
                throw std::runtime_error("the key \"vda_key\" is not configured");
            if (!journal_failure.empty())
                throw std::runtime_error("the journal could not be kept: " + journal_failure);
            if (journal)
                write_analysis_archive(file, record, *journal, *key);
            else
                write_analysis_archive(file, record, *key);
        } catch (const std::exception& error) {
            const std::lock_guard<std::mutex> lock(seal_mutex_);
            seal_failure_ = error.what();
        }
    }));
    sealing_->setStackSize(static_cast<uint>(WORK_THREAD_STACK_BYTES));
    on_thread_ended(*sealing_, *this, [this] { finish_pack(); });
    sealing_->start();
}

// On the run's thread once the sealing thread has ended: the outcome is logged and told, the log
// made durable (on a thread of its own: eight analyses end at once), and only then the run ends.
void AnalysisRun::finish_pack()
{
    if (!sealing_)
        return;
    const QString failure = log_seal_outcome();
    if (failure.isEmpty())
        emit archive_written();
    else
        emit archive_failed(failure);
    stop_timer();
    ending_ = true;           // nothing is left to cancel
    log_.sync_aside([this] {  // a failure of the sync is told first
        ending_ = false;
        running_ = false;
        emit ended();
    });
}

QString AnalysisRun::log_seal_outcome()
{
    sealing_->wait();  // orders the sealing thread's writes before what follows
    sealing_.reset();
    std::string seal_failure;
    {
        // Taken under the lock the sealing thread wrote it under, too: ordered in a way that
        // checkers of threads see (the wait above goes through Qt's own locks).
        const std::lock_guard<std::mutex> lock(seal_mutex_);
        seal_failure = std::exchange(seal_failure_, {});
    }
    if (!seal_failure.empty()) {
        const QString message = QStringLiteral("Save analyze data failed: ") + QString::fromStdString(seal_failure);
        create_log(QStringLiteral("ERROR:") + message);
        return message;
    }
    archive_file_ = sealed_file_;
    archive_folder_ = sealed_folder_;
    const QString absolute = QDir(QDir::currentPath()).absoluteFilePath(QString::fromStdString(sealed_file_.string()));
    create_log(QStringLiteral("Analyze data has been saved in %1").arg(absolute));
    return {};
}

// Helpers -----------------------------------------------------------------------------------

void AnalysisRun::start_timer(int interval)
{
    if (!timer_) {
        timer_ = new QTimer(this);  // a child of the run
        connect(timer_, &QTimer::timeout, this, &AnalysisRun::pacing_step);
    }
    timer_->start(interval);
}

void AnalysisRun::stop_timer()
{
    if (timer_)
        timer_->stop();
}

void AnalysisRun::listen(void (AnalysisRun::*handler)(int, const QString&))
{
    stop_listening();
    listening_ = connect(disk_.get(), &DiskWorker::trigger, this, handler, Qt::QueuedConnection);
}

void AnalysisRun::stop_listening()
{
    disconnect(listening_);
}

void AnalysisRun::create_log(const QString& line)
{
    tell_log_failure(log_.create_log(line));
}

void AnalysisRun::tell_log_failure(bool first)
{
    if (first)
        emit log_write_failed(QStringLiteral("The analysis log could not be written: ") + log_.write_failure());
}

}  // namespace ondrel
