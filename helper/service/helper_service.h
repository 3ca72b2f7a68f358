#pragma once
// ondrel-helper's object on the bus: the device primitives (open, close, the two ioctl requests
// and a batch of admin commands) and the system view of discovery, for callers that are not
// root. Every call passes one gate (admit) that applies its method's rule of bus_methods.h: the
// caller's user and allowance, the checks of its arguments, polkit, then the work on the user's
// own workers. The helper's own thread never waits: not for polkit, the bus, a drive or a file.

#include "helper/service/authorisations.h"
#include "helper/service/authority.h"
#include "helper/service/bus_methods.h"
#include "helper/service/callers.h"
#include "helper/service/handle_table.h"
#include "helper/service/refusal.h"
#include "helper/service/user_allowances.h"

#include <QByteArray>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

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
    struct Caller {
        QString name;  // its unique bus name
        unsigned int uid = 0;
    };
    // A call on its way through the gate.
    struct Call {
        QDBusMessage request;
        const BusMethod* method = nullptr;
        Caller caller;
        bool counted = false;                     // holds a call of its user's allowance
        std::shared_ptr<OpenNode> node;           // the node a drive command acts on
        std::shared_ptr<BatchSeries::Turn> turn;  // a batch's place on its node
        std::set<Action> actions;                 // of its drive commands
        std::function<QVariantList()> work;       // what answers it
    };
    using CallPointer = std::shared_ptr<Call>;
    // Checks a call's arguments (raising a Refusal) and gives it its actions and work.
    using Prepare = std::function<void(Call& call)>;

    // Takes the current call through the gate; `handle` names the node of a drive command.
    void admit(const char* method, Prepare prepare, int handle = 0);
    void admit_identified(const CallPointer& call, const Prepare& prepare, int handle);
    void authorise(const CallPointer& call, std::vector<Action> asked, std::function<void()> then);
    std::vector<Action> actions_to_ask(const Call& call) const;
    void dispatch(const CallPointer& call);
    // Answers a call, from any thread, and gives back what it held.
    void answer(const CallPointer& call, const QDBusMessage& reply);
    void refuse(const CallPointer& call, const Refusal& refusal);
    QDBusMessage reply_of(const CallPointer& call);

    // The caller's node with this handle, of this kind.
    std::shared_ptr<OpenNode> node_of(int handle, const Caller& caller, NodeKind kind) const;
    void watch(const QString& caller);
    void caller_left(const QString& caller);
    void call_started();
    void call_ended();
    Q_INVOKABLE void consider_idle();

    QDBusConnection bus_;
    Callers callers_;
    Authorisations authorisations_;
    UserAllowances allowances_;
    HandleTable handles_;
    QDBusServiceWatcher watcher_;
    QTimer idle_timer_;
    std::atomic<int> calls_in_flight_{0};
};

}  // namespace ondrel::helper
