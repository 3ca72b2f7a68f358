#pragma once
// One analysis of one drive: the eleven information jobs, then the journal, on the drive's
// worker; every answer goes into the analysis record, which is then sealed into the drive's
// archive. The run keeps the analysis log ("ANALYZE-<serial>.DEBUG"), drives the progress
// (a slow pacing at first, then per job, then the journal's own percent) and reports through
// signals, so the window's panel and the command line show the same analysis.

#include "disk/analysis/journal_spool.h"
#include "disk/jobs/disk_worker.h"
#include "workflow/job_log.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QThread;
class QTimer;

namespace ondrel {

class AnalysisRun : public QObject {
    Q_OBJECT

public:
    // `log` is the main log's text; the run keeps its own copy and appends to it.
    AnalysisRun(std::shared_ptr<DiskWorker> disk, const QString& log, QObject* parent = nullptr);
    // A run deleted while it works stops listening and asks a running journal read to stop; the
    // worker's remaining messages go nowhere. An archive being sealed is waited for, and logged.
    ~AnalysisRun() override;

    // Starts an analysis; does nothing while one runs.
    void start();
    // Stops a running analysis at its next safe point: once the job in progress has answered, or
    // at once during the journal (whose read stops early). The run then fails without an archive.
    void cancel();

    bool is_running() const { return running_; }
    int progress() const { return progress_; }
    // The analysis record being collected or last collected, without the journal's text: the
    // journal is kept on the disk as it arrives (its answer's "info" here stays empty unless the
    // journal failed, when it holds the failure).
    const nlohmann::ordered_json& answers() const { return data_; }
    // The same record with the journal's text in place, as the archive holds it. It reads the
    // whole journal into memory (once per change), so the run itself never asks for it.
    const nlohmann::ordered_json& data() const;
    // The archive last written, or empty.
    const std::filesystem::path& archive_file() const { return archive_file_; }
    // The day's archive folder of the archive last written, relative to the working folder.
    const std::filesystem::path& archive_folder() const { return archive_folder_; }
    // The answers of an analysis: the information jobs and the journal.
    static int answer_count();
    // Answers of the latest analysis that failed; a drive's refusal of a job its line or its mode
    // does not offer is no failure.
    int failed_answers() const { return failed_answers_; }
    // The run's log text.
    const QString& log() const { return log_.text(); }
    // Why the analysis log could not be written (the first failure), or empty.
    const QString& log_write_failure() const { return log_.write_failure(); }
    DiskWorker& disk() const { return *disk_; }

    void create_log(const QString& line);

signals:
    void progress_changed(int percent);
    // The run ended early: a job timed out. `text` says why; no archive is written.
    void failed(const QString& text);
    // Every answer is in data(); the archive is sealed next, off the caller's thread.
    void collected();
    // The archive could not be written; `message` says why.
    void archive_failed(const QString& message);
    // The archive is written to archive_file() and on the disk.
    void archive_written();
    // The analysis log could not be written; `message` names the file and the error (once).
    void log_write_failed(const QString& message);
    // The run has ended, whatever its outcome (after failed, or after the archive signals).
    void ended();

private:
    void collect(int code, const QString& text);
    void start_get_jfs_log();
    void get_jfs_log(int code, const QString& text);
    void keep_journal_piece(const std::string& piece);
    void drop_journal();
    void conclude();
    // Seals the archive on a thread of its own (its encryption and flushes would hold the
    // caller's event loop); finish_pack follows on the run's thread.
    void pack();
    void finish_pack();
    // Waits for the sealing thread and logs what it did; answers the failure's message, or empty
    // when the archive is written.
    QString log_seal_outcome();
    void count_answer(int code);
    // Tells of the analysis log's first write failure (`first`: the call that failed was the first).
    void tell_log_failure(bool first);
    void pacing_step();
    void set_progress(int percent);
    void end_early(const QString& text);
    void start_timer(int interval);
    void stop_timer();
    void listen(void (AnalysisRun::*handler)(int, const QString&));
    void stop_listening();

    std::shared_ptr<DiskWorker> disk_;
    JobLog log_;
    nlohmann::ordered_json data_;
    // The journal's text while it arrives and until the next analysis; none when it failed.
    // Shared with the sealing thread while the archive is written.
    std::shared_ptr<JournalSpool> journal_;
    // Why the journal could not be kept (the spool could not be made or written), or empty.
    std::string journal_failure_;
    // data() as last read, until the record or the journal changes.
    mutable std::optional<nlohmann::ordered_json> whole_record_;
    QString cmd;
    int cmd_num = 11;
    int cmd_idx = 1;
    int progress_ = 0;
    QTimer* timer_ = nullptr;
    QMetaObject::Connection listening_;
    bool running_ = false;
    bool ending_ = false;  // the archive is written and the log being made durable
    bool cancelled_ = false;
    int failed_answers_ = 0;
    std::filesystem::path archive_file_;
    std::filesystem::path archive_folder_;
    // The archive being sealed: its file and folder, and why it failed (set by the sealing
    // thread, read once it has ended).
    std::unique_ptr<QThread> sealing_;
    std::filesystem::path sealed_file_;
    std::filesystem::path sealed_folder_;
    std::string seal_failure_;  // under seal_mutex_
    std::mutex seal_mutex_;
};

// "<product name>-<file version>", the tool an archive names.
QString analyzed_tool();

}  // namespace ondrel
