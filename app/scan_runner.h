#pragma once

#include "workflow/drive_scan.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QThread;

namespace ondrel {

// Runs the drive scan on a thread of its own, so the window keeps painting and answering while
// the PCI bus is re-enumerated and every listed device is probed (on real drives that takes
// seconds). The scan's log lines reach the owner's thread in order as `log_line` signals, then
// `finished`; the drives found are then taken with `take_result`, their workers living on the
// owner's thread.
class ScanRunner : public QObject {
    Q_OBJECT

public:
    explicit ScanRunner(SessionFactories factories, QObject* parent = nullptr);
    // Waits for a scan still running: it may be between removing PCI functions and the rescan.
    ~ScanRunner() override;

    // Starts a scan; does nothing while one runs.
    void start();
    bool running() const { return running_; }
    // The drives of the scan that finished last (empty maps once taken).
    ScannedDrives take_result();

signals:
    void log_line(const QString& line);
    void finished();

private:
    void scan();
    void on_thread_finished();

    SessionFactories factories_;
    std::unique_ptr<QThread> thread_;
    // Written by the scan thread as its last step, read after it ended. The mutex orders the scan
    // thread's work before the owner's reads through our own code, not only through QThread's
    // internal bookkeeping (QThread::wait on a thread that has already ended synchronises only
    // inside Qt).
    std::mutex result_mutex_;
    ScannedDrives result_;
    bool running_ = false;
};

}  // namespace ondrel
