#pragma once
// A drive's job worker: a thread that runs one textual job at a time against one drive and
// reports through its only signal, `trigger`(code, text). `DiskCom` serves drives in user
// mode, `DiskBCom` drives in loader mode.

#include "disk/jobs/job_request.h"
#include "disk/record/value.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// The texts a job reports its failures with, and which of its failures leave a trace in
// "error.txt".
struct JobFailureTexts {
    std::string timeout;  // code -4
    std::string failure;  // code -1; a "{}" receives the error's text
    bool trace_timeout = false;
    bool trace_failure = false;
};

class DiskWorker : public QThread {
    Q_OBJECT

public:
    static constexpr int TIMEOUT = -4;
    static constexpr int RELOCATION_ROUNDS = 24;
    static constexpr auto RELOCATION_PAUSE = std::chrono::seconds(5);

    DiskWorker(std::string disk_name, std::string serial_number, bool is_system_disk, QObject* parent = nullptr);
    ~DiskWorker() override;

    // Waits for the previous job to return, stores the request and starts the thread.
    void send(JobRequest request);
    void send(const std::string& command, std::vector<Value> args = {}, Record options = {});
    // Hands the request over without waiting: while the previous job is still returning (its final
    // message comes before its thread has ended), the request is kept and started once that thread
    // has ended. Requests keep their order, and a request handed over with send() meanwhile goes
    // before the kept ones. Called on the thread the worker object lives on, which runs an event
    // loop; the panels hand over their jobs this way, so the window never waits for a drive's
    // session to close.
    void post(JobRequest request);
    void post(const std::string& command) { post(JobRequest{command, {}, {}}); }

    std::string disk_name() const;
    // The session kind this worker's jobs open ("DiskUser" or "DiskLoader").
    virtual std::string session_kind() const { return "DiskUser"; }
    // Kind and node, as logs and failure traces name the drive ("DiskUser /dev/nvme0").
    std::string drive_label() const { return session_kind() + " " + disk_name(); }
    const std::string& serial_number() const { return serial_number_; }
    bool is_system_disk() const { return is_system_disk_; }

    // Identity check after re-enumeration: adopts `path` when its drive has our serial number.
    bool _relocated(const std::string& path);
    // Finds the drive again after a restart (port: the NVMe PCI port read before it; none for SATA):
    // rounds of a pause, a rescan of the port and a listing. The pauses watch the kernel's device
    // events, so a node of the drive that appears ends the wait at once.
    bool wait_for_drive(const std::optional<std::string>& port);

    // Stop flag of the journal-log job, written by the requester.
    std::atomic<bool> jfs_stop{false};
    std::string file_path;
    std::string txt_file;
    std::string translate_file;

    // Emits `trigger` from the worker thread.
    void report(int code, const std::string& text);
    void report_record(int code, const Value& record);

    // Reports a failure (code -1) that says the drive does not offer the job: its line or its
    // mode has no such command.
    void report_not_supported(const std::string& text);
    // Whether the latest job's final answer was such a refusal (a not-supported failure, or the
    // loader's "Unsupported instruction!"): expected of the drive, not a failure of it. Read it
    // once that answer has arrived.
    bool answered_not_supported() const { return answered_not_supported_; }

    // Runs a job body under the two failure handlers.
    void guarded(const std::string& job, const JobFailureTexts& texts, const std::function<void()>& body);

signals:
    void trigger(int code, QString text);
    // The drive was found again under another node (emitted from the worker thread).
    void moved(QString from, QString to);

private:
    std::atomic<bool> answered_not_supported_{false};

protected:
    using Job = std::function<void(const JobRequest&)>;
    struct Command {
        std::string keyword;
        Job job;
    };
    // The commands in dispatch order; a command text selects the first keyword it begins with.
    virtual std::vector<Command> commands() = 0;
    // A job body written as a function of the worker and the request.
    Job bind(void (*body)(DiskWorker&, const JobRequest&))
    {
        return [this, body](const JobRequest& request) { body(*this, request); };
    }

    void run() override;
    // Waits until the running job has returned. The final worker classes call it first thing in
    // their destructors, while their commands() still answer: a job never sees a worker half
    // destroyed.
    void wait_for_job();
    void set_disk_name(const std::string& path);

private:
    void dispatch(const JobRequest& request);
    // A job's thread has ended and gone (heard on the worker object's thread): the next kept
    // request starts.
    void on_job_thread_finished();
    // Starts the first kept request once no job's thread is left.
    void start_posted();

    mutable std::mutex name_mutex_;
    std::string disk_name_;
    const std::string serial_number_;
    const bool is_system_disk_;
    // Held by the job's thread for as long as the job runs. The requester takes it after waiting
    // for the thread, so everything the previous job did is ordered before what it does next
    // (hands over the request, destroys the worker) through our own mutex, not only through
    // QThread's internal bookkeeping.
    std::mutex job_mutex_;
    JobRequest pending_;  // guarded by job_mutex_
    // The worker object's thread only: requests handed over while a job ran, and the threads
    // started whose end that thread has not yet heard of.
    std::deque<JobRequest> posted_;
    int unfinished_threads_ = 0;
};

}  // namespace ondrel
