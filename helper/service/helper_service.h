#pragma once
// ondrel-helper's object on the bus: the device primitives (open, close, the two ioctl
// requests and a batch of admin commands) and the system view of discovery, for callers that
// are not root. Every device command is sorted into an action and the caller's authorisation
// for it is checked, once per action on each open node. Requests that may block (a drive
// command, asking polkit, a sysfs write) run on worker threads and are answered from there, so
// drives work in parallel and the bus is never held up.

#include "helper/service/authority.h"
#include "helper/service/handle_table.h"

#include <QByteArray>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace ondrel::helper {

class HelperService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ondrel.Helper1")

public:
    // Serves on `bus` (already connected); leaves the event loop once, after a call, it has held
    // no node and answered no call for `idle_limit` (zero: never).
    HelperService(QDBusConnection bus, std::shared_ptr<Authority> authority, std::chrono::milliseconds idle_limit);
    ~HelperService() override;

    // Registers the object and then the bus name; false when either is taken.
    bool start();

public slots:
    int Open(const QString& node);
    void Close(int handle);
    int NvmeAdmin(int handle, const QByteArray& record, const QByteArray& data, QByteArray& record_out,
                  QByteArray& data_out);
    int SgIo(int handle, const QByteArray& header, const QByteArray& cdb, const QByteArray& data,
             QByteArray& header_out, QByteArray& data_out, QByteArray& sense);
    // `continues`: runs only if the batch sent before it on this handle ran whole.
    int NvmeAdminBatch(int handle, uint count, const QDBusUnixFileDescriptor& batch_file, bool continues,
                       int& last_result);

    QString Lspci();
    QStringList Mounts(QStringList& mount_points, QStringList& fs_types);
    bool Exists(const QString& path);
    bool ListDir(const QString& path, QStringList& entries);
    QString Resolve(const QString& path);
    bool FileSystemDevice(const QString& path, uint& major, uint& minor);
    bool BlockNodeDevice(const QString& path, uint& major, uint& minor);
    bool SwapAreas(QStringList& areas);
    bool WriteFile(const QString& path, const QString& text);

private:
    // Answers the current call from a worker thread with what `work` returns.
    void answer_later(std::function<QVariantList()> work);
    // The same, once the calls queued on `series` before this one are answered.
    void answer_in_turn(BatchSeries& series, std::function<QVariantList()> work);
    // The job that answers the current call with what `work` returns, or with its failure.
    std::function<void()> reply_job(std::function<QVariantList()> work);
    // Answers the current call at once with what `work` returns, or with its refusal.
    template <typename Result>
    Result answer_now(const std::function<Result()>& work);
    std::shared_ptr<OpenNode> caller_node(int handle);
    void require(const QString& caller, Action action);
    void require_on(OpenNode& node, Action action);
    // The batch files kept mapped for a caller, kept until it leaves the bus.
    std::shared_ptr<KeptBatchMappings> batch_mappings_of(const QString& caller);
    void caller_left(const QString& caller);
    void call_started();
    void call_ended();
    Q_INVOKABLE void consider_idle();

    QDBusConnection bus_;
    std::shared_ptr<Authority> authority_;
    HandleTable handles_;
    std::map<QString, std::shared_ptr<KeptBatchMappings>> batch_mappings_;  // used on the bus's thread
    QDBusServiceWatcher watcher_;
    QThreadPool workers_;
    QTimer idle_timer_;
    std::atomic<int> calls_in_flight_{0};
};

}  // namespace ondrel::helper
