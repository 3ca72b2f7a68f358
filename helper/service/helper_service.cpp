#include "helper/service/helper_service.h"

#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "helper/protocol/helper_names.h"
#include "helper/protocol/path_rules.h"
#include "helper/service/device_requests.h"
#include "helper/service/view_requests.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

#include <cerrno>
#include <system_error>

namespace ondrel::helper {

namespace {
constexpr int WORKER_THREADS = 16;  // a bay of eight drives and a few callers at once

std::string text_of(const QString& text)
{
    return text.toStdString();
}

// An error of the system call, with its errno for the caller: "[errno 19] ioctl: No such device".
QString failure_text(const std::system_error& error)
{
    return QStringLiteral("[errno %1] %2").arg(error.code().value()).arg(QString::fromStdString(error.what()));
}
}  // namespace

HelperService::HelperService(QDBusConnection bus, std::shared_ptr<Authority> authority,
                             std::chrono::milliseconds idle_limit)
    : bus_(std::move(bus)), authority_(std::move(authority)), watcher_(QString(), bus_)
{
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HelperService::caller_left);
    workers_.setMaxThreadCount(WORKER_THREADS);
    idle_timer_.setSingleShot(true);
    idle_timer_.setInterval(static_cast<int>(idle_limit.count()));
    // The idle time counts from the end of a call: a helper the bus started has the call that
    // started it waiting.
    connect(&idle_timer_, &QTimer::timeout, this, [this] {
        if (calls_in_flight_ == 0 && handles_.size() == 0) {
            QCoreApplication::quit();
        }
    });
}

HelperService::~HelperService()
{
    workers_.waitForDone();
}

bool HelperService::start()
{
    return bus_.registerObject(OBJECT_PATH, this, QDBusConnection::ExportAllSlots) && bus_.registerService(BUS_NAME);
}

void HelperService::call_started()
{
    ++calls_in_flight_;
    idle_timer_.stop();
}

void HelperService::call_ended()
{
    --calls_in_flight_;
    // By name: the call event is made inside Qt, which hands it to the bus's thread.
    QMetaObject::invokeMethod(this, "consider_idle", Qt::QueuedConnection);
}

void HelperService::consider_idle()
{
    if (idle_timer_.interval() > 0 && calls_in_flight_ == 0 && handles_.size() == 0) {
        idle_timer_.start();
    }
}

void HelperService::require(const QString& caller, Action action)
{
    if (!authority_->authorised(caller, action)) {
        throw Refusal(ERROR_NOT_AUTHORISED, refusal_text(action));
    }
}

void HelperService::require_on(OpenNode& node, Action action)
{
    if (!node.granted(action)) {
        require(node.owner(), action);
        node.grant(action);
    }
}

std::shared_ptr<OpenNode> HelperService::caller_node(int handle)
{
    auto node = handles_.find(handle, message().service());
    if (!node) {
        throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " is not open for this caller");
    }
    return node;
}

void HelperService::answer_later(std::function<QVariantList()> work)
{
    workers_.start(reply_job(std::move(work)));
}

void HelperService::answer_in_turn(BatchSeries& series, std::function<QVariantList()> work)
{
    series.run_in_turn(reply_job(std::move(work)));
}

std::function<void()> HelperService::reply_job(std::function<QVariantList()> work)
{
    setDelayedReply(true);
    const QDBusMessage request = message();
    call_started();
    QDBusConnection bus = bus_;
    return [this, request, bus, work = std::move(work)]() mutable {
        QDBusMessage reply;
        try {
            reply = request.createReply(work());
        } catch (const Refusal& refusal) {
            reply = request.createErrorReply(refusal.name(), QString::fromStdString(refusal.what()));
        } catch (const std::system_error& error) {
            reply = request.createErrorReply(ERROR_FAILED, failure_text(error));
        } catch (const std::exception& error) {
            reply = request.createErrorReply(ERROR_FAILED, QString::fromStdString(error.what()));
        }
        bus.send(reply);
        call_ended();
    };
}

template <typename Result>
Result HelperService::answer_now(const std::function<Result()>& work)
{
    Result result{};
    try {
        result = work();
    } catch (const Refusal& refusal) {
        sendErrorReply(refusal.name(), QString::fromStdString(refusal.what()));
    } catch (const std::exception& error) {
        sendErrorReply(ERROR_FAILED, QString::fromStdString(error.what()));
    }
    consider_idle();
    return result;
}

int HelperService::Open(const QString& node)
{
    return answer_now<int>([&] {
        const std::string path = text_of(node);
        if (!is_openable_node(path)) {
            throw Refusal(ERROR_REFUSED, "the helper opens only /dev/nvme<N> and /dev/sg<N>, not " + path);
        }
        const QString caller = message().service();
        if (!watcher_.watchedServices().contains(caller)) {
            watcher_.addWatchedService(caller);
        }
        if (!bus_.interface()->isServiceRegistered(caller)) {
            throw Refusal(ERROR_REFUSED, "the caller has left the bus");
        }
        const int descriptor = device_backend()->open_device(path);
        if (descriptor < 0) {
            throw Refusal(ERROR_FAILED, "cannot open " + path);
        }
        const int handle = handles_.add(std::make_shared<OpenNode>(
            caller, path, descriptor, std::make_shared<BatchSeries>(workers_, batch_mappings_of(caller))));
        if (handle == 0) {
            throw Refusal(ERROR_REFUSED,
                          "a caller holds at most " + std::to_string(HandleTable::MAX_PER_CALLER) + " nodes open");
        }
        return handle;
    });
}

void HelperService::Close(int handle)
{
    answer_now<int>([&] {
        if (!handles_.remove(handle, message().service())) {
            throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " is not open for this caller");
        }
        consider_idle();
        return 0;
    });
}

std::shared_ptr<KeptBatchMappings> HelperService::batch_mappings_of(const QString& caller)
{
    auto& mappings = batch_mappings_[caller];
    if (!mappings) {
        mappings = std::make_shared<KeptBatchMappings>();
    }
    return mappings;
}

void HelperService::caller_left(const QString& caller)
{
    handles_.remove_all_of(caller);
    batch_mappings_.erase(caller);
    watcher_.removeWatchedService(caller);
    consider_idle();
}

int HelperService::NvmeAdmin(int handle, const QByteArray& record, const QByteArray& data, QByteArray&, QByteArray&)
{
    answer_now<int>([&] {
        auto node = caller_node(handle);
        answer_later([this, node, record, data] {
            const NvmeAnswer answer =
                run_nvme_admin(node->descriptor(), record, data, [&](Action action) { require_on(*node, action); });
            return QVariantList{answer.result, answer.record, answer.data};
        });
        return 0;
    });
    return 0;
}

int HelperService::SgIo(int handle, const QByteArray& header, const QByteArray& cdb, const QByteArray& data,
                        QByteArray&, QByteArray&, QByteArray&)
{
    answer_now<int>([&] {
        auto node = caller_node(handle);
        answer_later([this, node, header, cdb, data] {
            const SgAnswer answer =
                run_sg_io(node->descriptor(), header, cdb, data, [&](Action action) { require_on(*node, action); });
            return QVariantList{answer.result, answer.header, answer.data, answer.sense};
        });
        return 0;
    });
    return 0;
}

int HelperService::NvmeAdminBatch(int handle, uint count, const QDBusUnixFileDescriptor& batch_file, bool continues,
                                  int&)
{
    answer_now<int>([&] {
        auto node = caller_node(handle);
        answer_in_turn(node->batches(), [this, node, handle, count, batch_file, continues] {
            BatchSeries& series = node->batches();
            if (continues && !series.last_ran_whole()) {
                return QVariantList{0, -ECANCELED};
            }
            series.set_last_ran_whole(false);
            if (handles_.find(handle, node->owner()) != node) {
                throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " was closed");
            }
            const BatchAnswer answer =
                run_nvme_batch(node->descriptor(), count, batch_file.fileDescriptor(), series.mappings(),
                               [&](Action action) { require_on(*node, action); });
            series.set_last_ran_whole(answer.issued == static_cast<int>(count) && answer.last_result == 0);
            return QVariantList{answer.issued, answer.last_result};
        });
        return 0;
    });
    return 0;
}

QString HelperService::Lspci()
{
    return answer_now<QString>([] { return QString::fromStdString(system_view()->lspci()); });
}

QStringList HelperService::Mounts(QStringList& mount_points, QStringList& fs_types)
{
    return answer_now<QStringList>([&] {
        QStringList devices;
        for (const auto& mount : system_view()->mounts()) {
            devices << QString::fromStdString(mount.device);
            mount_points << QString::fromStdString(mount.mount_point);
            fs_types << QString::fromStdString(mount.fs_type);
        }
        return devices;
    });
}

bool HelperService::Exists(const QString& path)
{
    return answer_now<bool>([&] {
        require_readable(text_of(path));
        return system_view()->exists(text_of(path));
    });
}

bool HelperService::ListDir(const QString& path, QStringList& entries)
{
    return answer_now<bool>([&] {
        require_readable(text_of(path));
        const auto listed = system_view()->list_dir(text_of(path));
        for (const auto& entry : listed.value_or(std::vector<std::string>{})) {
            entries << QString::fromStdString(entry);
        }
        return listed.has_value();
    });
}

QString HelperService::Resolve(const QString& path)
{
    return answer_now<QString>([&] {
        require_readable(text_of(path));
        return QString::fromStdString(system_view()->resolve(text_of(path)));
    });
}

bool HelperService::FileSystemDevice(const QString& path, uint& major, uint& minor)
{
    return answer_now<bool>([&] {
        require_examinable_file_system(text_of(path));
        const auto number = system_view()->file_system_device(text_of(path));
        major = number ? number->major : 0;
        minor = number ? number->minor : 0;
        return number.has_value();
    });
}

bool HelperService::BlockNodeDevice(const QString& path, uint& major, uint& minor)
{
    return answer_now<bool>([&] {
        require_examinable_block_node(text_of(path));
        const auto number = system_view()->block_node_device(text_of(path));
        major = number ? number->major : 0;
        minor = number ? number->minor : 0;
        return number.has_value();
    });
}

bool HelperService::SwapAreas(QStringList& areas)
{
    return answer_now<bool>([&] {
        const auto listed = system_view()->swap_areas();
        for (const auto& area : listed.value_or(std::vector<std::string>{})) {
            areas << QString::fromStdString(area);
        }
        return listed.has_value();
    });
}

bool HelperService::WriteFile(const QString& path, const QString& text)
{
    const QString caller = message().service();
    answer_later([this, caller, path = text_of(path), text = text_of(text)] {
        return QVariantList{write_sysfs(path, text, [&] { require(caller, Action::rescan_bus); })};
    });
    return false;
}

}  // namespace ondrel::helper
