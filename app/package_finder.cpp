/*
 * Runs a discovery function on a thread of its own and keeps its packages and log lines for the
 * owner. start launches the thread, which writes its results under result_mutex_; when it ends,
 * on_thread_finished releases it and either starts again or emits finished. The thread touches
 * neither again_ nor cancelled_, so these need no lock.
 */
#include "app/package_finder.h"

#include "utils/thread_end.h"

#include <QThread>

#include <exception>

namespace ondrel {

PackageFinder::PackageFinder(QObject* parent) : QObject(parent) {}

PackageFinder::~PackageFinder()
{
    if (thread_)
        thread_->wait();
}

void PackageFinder::start(PackageDiscovery discover)
{
    discover_ = std::move(discover);
    cancelled_ = false;
    if (thread_) {
        again_ = true;  // the running one may have looked before what changed
        return;
    }
    again_ = false;
    {
        const std::lock_guard<std::mutex> lock(result_mutex_);
        packages_.reset();
        lines_.clear();
    }
    // The thread works on its own copy, so a start made meanwhile can replace discover_.
    thread_.reset(QThread::create([this, discover = discover_] {
        const LogLine keep = [this](const QString& line) {
            const std::lock_guard<std::mutex> lock(result_mutex_);
            lines_ << line;
        };
        try {
            SharedPackages found = discover ? discover(keep) : nullptr;
            const std::lock_guard<std::mutex> lock(result_mutex_);
            packages_ = std::move(found);
        } catch (const std::exception& error) {
            keep(QStringLiteral("Finding the upgrade packages failed: %1").arg(QString::fromLocal8Bit(error.what())));
        }
    }));
    on_thread_ended(*thread_, *this, [this] { on_thread_finished(); });
    thread_->start();
}

void PackageFinder::cancel()
{
    cancelled_ = true;
    again_ = false;
}

SharedPackages PackageFinder::packages() const
{
    const std::lock_guard<std::mutex> lock(result_mutex_);
    return packages_;
}

QStringList PackageFinder::take_log_lines()
{
    const std::lock_guard<std::mutex> lock(result_mutex_);
    return std::exchange(lines_, QStringList());
}

void PackageFinder::on_thread_finished()
{
    thread_->wait();  // gone already: orders its writes before what follows
    thread_.reset();
    {
        const std::lock_guard<std::mutex> lock(result_mutex_);
        // A discovery that failed or returned null still gives an empty map, so packages() is not
        // null once finished is emitted.
        if (!packages_)
            packages_ = std::make_shared<const FoundPackages>();
    }
    if (again_) {
        // thread_ is already reset, so this launches a new thread instead of setting again_ once
        // more.
        start(discover_);
        return;
    }
    if (!cancelled_)
        emit finished();
}

}  // namespace ondrel
