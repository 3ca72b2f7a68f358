#pragma once
// Finds the firmware packages for a rebuild of the Upgrade tab on a thread of its own: opening
// and checking every package below "fwb" reads and decrypts files, which would hold the window
// still. The discovery's log lines are kept and handed over with the packages, so the main log
// says what it always said, in the same place; `finished` follows on the owner's thread.

#include "upgrade/package_map.h"
#include "workflow/log_line.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace ondrel {

using PackageDiscovery = std::function<SharedPackages(const LogLine& log)>;

class PackageFinder : public QObject {
    Q_OBJECT

public:
    explicit PackageFinder(QObject* parent = nullptr);
    // Waits for a discovery still running.
    ~PackageFinder() override;

    // Starts a discovery (an empty one finds an empty map). While one runs, it is done again once
    // it has ended and only the later result is told.
    void start(PackageDiscovery discover);
    // Drops what the running discovery finds: `finished` does not follow.
    void cancel();
    bool running() const { return thread_ != nullptr; }

    // The packages of the discovery that finished last, and its log lines in order.
    SharedPackages packages() const;
    QStringList take_log_lines();

signals:
    void finished();

private:
    void on_thread_finished();

    std::unique_ptr<QThread> thread_;
    PackageDiscovery discover_;
    bool again_ = false;
    bool cancelled_ = false;
    // Written by the discovery thread under the mutex.
    mutable std::mutex result_mutex_;
    SharedPackages packages_;
    QStringList lines_;
};

}  // namespace ondrel
