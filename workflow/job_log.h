#pragma once
// A drive job's diagnostic log (an upgrade's or an analysis's): its text kept in memory and, when
// the log key is installed, sealed into the day's file after every line. A line that cannot be
// written never stops the job (the next line tries the file again), but the record of what was
// done to a drive is part of the job: the first failure is kept, naming the file and the error,
// for whoever reports the job's end.
//
// The first line writes the whole file: the copy of the main log the job's log starts with, and
// what the day's file already held, flushed to the disk through a temporary file. An owner that
// asks for it (write_first_line_aside) has that write run on a thread of its own (one of the
// process's spare threads), so its thread (the window's) does not wait for the disk; the lines that
// come meanwhile wait in order behind it and that thread writes them after it, one by one as the
// owner's thread would have. Once it has caught up, lines are written on the owner's thread again.
// A failure of those writes is told when the owner next writes a line or syncs, or sooner through
// the owner's listener: later than the line that failed. An owner that must show the failure with a
// step of its job (an upgrade panel's preparation) ends that step once the thread has caught up
// (when_caught_up): by then the failure has been told. The sync that ends a job may run aside too
// (sync_aside), the job ending once it is done.

#include "utils/sealed_log.h"

#include <QObject>
#include <QString>

#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// Tells the owner's thread, through its event loop, that the thread writing aside has caught up.
// A signal, emitted from that thread: Qt carries it over to the owner's thread itself.
class JobLogTurn : public QObject {
    Q_OBJECT

signals:
    void caught_up();
};

class JobLog {
public:
    // `file_name` is the log's file in the day's folder below `base` ("log" of the working folder
    // when empty); `initial_text` is what the log starts with (the main log's text).
    JobLog(const std::string& file_name, const QString& initial_text, const std::filesystem::path& base = {});

    // Waits for the lines still being written, then flushes whatever was not yet flushed: the log,
    // as the job's record, is durable.
    ~JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // The first line is written on a thread of its own. `tell` is called on `context`'s thread
    // (through its event loop) when the writes of that thread failed and that failure is the
    // first: it may read write_failure(). Asked before the first line.
    void write_first_line_aside(QObject* context, std::function<void()> tell);
    // Calls `then` once the thread writing aside has caught up and its failure, if any, has been
    // told: at once when no such thread runs, else on the context's thread through its event loop
    // (never when the context is gone by then).
    void when_caught_up(std::function<void()> then);
    // As sync, on a thread of its own when a context was given (write_first_line_aside); lines
    // logged meanwhile are written after it, in order. `then` follows as for when_caught_up, once
    // the log is durable and a failure told; without a context it follows at once.
    void sync_aside(std::function<void()> then);

    // Appends `line`; answers true when a write failure became known with this call and is the
    // first (this line's write, or an earlier one of the thread writing aside).
    bool create_log(const QString& line);
    // Makes the lines written so far durable (the owner calls it when its job ends), after waiting
    // for the thread writing aside; answers true when a failure became known with this call and
    // is the first.
    bool sync();

    const QString& text() const { return text_; }
    // Why the first failed write failed ("cannot write <file>: <error>"), or empty. Waits for the
    // thread writing aside, whose writes count too.
    const QString& write_failure() const;

private:
    // Runs a write of the file; answers true when it is the first that failed.
    bool guarded(const std::function<void()>& write);
    // Runs `write` on a thread of its own (the first line's, or a sync); false: no thread to spare.
    bool start_aside(std::function<void()> write);
    // That thread: runs `write`, then writes the lines queued behind it until none is left.
    void write_in_order(std::function<void()> write);
    // Whether the thread writing aside is still writing; when it is, `line` is queued behind what
    // it writes.
    bool still_writing(const std::string& line);
    // Waits for the thread writing aside and takes its failure; answers true when that failure is
    // the first.
    bool join_writer() const;
    // On the context's thread once the thread writing aside has caught up.
    void take_caught_up();

    QString text_;
    std::optional<SealedLog> file_;
    // Known once the thread writing aside has been waited for, which reading it may do.
    mutable QString write_failure_;
    bool first_aside_ = false;  // the first line is still to be handed to a thread of its own
    // Ready once the thread writing aside has written its last line (invalid when none was asked).
    mutable std::future<void> writer_;
    // Shared with the thread writing aside while it runs.
    std::mutex mutex_;
    bool writing_ = false;
    std::deque<std::string> queued_;
    mutable std::string writer_failure_;
    // Made with the context (which outlives this log, its owner), on the context's thread; none
    // without a context.
    std::unique_ptr<JobLogTurn> turn_;
    std::function<void()> tell_failure_;
    std::vector<std::function<void()>> after_caught_up_;
};

}  // namespace ondrel
