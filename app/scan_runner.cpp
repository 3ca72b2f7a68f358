/*
 * Runs scan_drives on a new thread and holds the drives until the owner takes them. start empties
 * the old result and launches scan, which emits log lines, moves the workers to the owner's thread
 * and stores the drives under result_mutex_. A queued call then clears running_ and emits
 * finished, also after a scan that threw.
 */
#include "app/scan_runner.h"

#include <QThread>

#include <exception>

namespace ondrel {
namespace {

// Qt lets an object be pushed only from the thread it lives on, so scan calls this before its
// thread ends.
template <typename Worker>
void move_workers(const WorkerMap<Worker>& workers, QThread* target)
{
    for (const auto& entry : workers)
        entry.second->moveToThread(target);
}

}  // namespace

ScanRunner::ScanRunner(SessionFactories factories, QObject* parent) : QObject(parent), factories_(std::move(factories))
{}

ScanRunner::~ScanRunner()
{
    if (!thread_)
        return;
    thread_->wait();
    std::lock_guard<std::mutex> lock(result_mutex_);
    result_ = ScannedDrives{};
}

void ScanRunner::start()
{
    if (running_)
        return;
    if (thread_)
        thread_->wait();  // the previous scan's thread has ended; its finish is handled
    running_ = true;
    {
        std::lock_guard<std::mutex> lock(result_mutex_);
        result_ = ScannedDrives{};
    }
    thread_.reset(QThread::create([this] { scan(); }));
    // Queued, so the owner handles the end after the log lines posted before it.
    connect(thread_.get(), &QThread::finished, this, &ScanRunner::on_thread_finished, Qt::QueuedConnection);
    thread_->start();
}

ScannedDrives ScanRunner::take_result()
{
    std::lock_guard<std::mutex> lock(result_mutex_);
    ScannedDrives taken = std::move(result_);
    // A moved-from value is unspecified; the fresh one makes a second take return empty maps.
    result_ = ScannedDrives{};
    return taken;
}

// On the scan thread.
void ScanRunner::scan()
{
    const LogLine log = [this](const QString& line) { emit log_line(line); };
    ScannedDrives drives;
    try {
        drives = scan_drives(factories_, log);
        // The workers were made on this thread; they belong to the owner's, as if made there.
        move_workers(drives.system_disk, thread());
        move_workers(drives.disks, thread());
        move_workers(drives.bdisks, thread());
    } catch (const std::exception& error) {
        log(QStringLiteral("Scan failed: %1").arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        log(QStringLiteral("Scan failed: unknown failure"));
    }
    std::lock_guard<std::mutex> lock(result_mutex_);
    result_ = std::move(drives);
}

void ScanRunner::on_thread_finished()
{
    running_ = false;
    emit finished();
}

}  // namespace ondrel
