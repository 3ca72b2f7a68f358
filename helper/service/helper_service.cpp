/*
 * Takes bus calls through a chain of steps and answers each with a message of its own, not with
 * the slot's return value. A slot gives admit a function that checks the arguments and leaves the
 * work in the Call; the chain identifies the caller, counts the call against its user, runs that
 * function, asks for authorisation and runs the work where the method's rule says. Success and
 * refusal both end in answer, which sends the reply, gives back the allowance and lowers the count
 * of calls in flight. That count and the handle table decide when the idle timer may start.
 */
#include "helper/service/helper_service.h"

#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "helper/protocol/helper_names.h"
#include "helper/service/device_requests.h"
#include "helper/service/path_policy.h"
#include "helper/service/view_requests.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <system_error>

namespace ondrel::helper {

namespace {
std::string text_of(const QString& text)
{
    return text.toStdString();
}

QStringList texts_of(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts) {
        list << QString::fromStdString(text);
    }
    return list;
}

// An error of the system call, with its errno for the caller: "[errno 19] ioctl: No such device".
QString failure_text(const std::system_error& error)
{
    return QStringLiteral("[errno %1] %2").arg(error.code().value()).arg(QString::fromStdString(error.what()));
}

// Gives three values even when there is no number, since the method's reply has three outputs: the
// flag tells a missing device (false, 0, 0) from a real one numbered 0:0.
QVariantList device_number(const std::optional<DeviceNumber>& number)
{
    return {number.has_value(), number ? number->major : 0u, number ? number->minor : 0u};
}
}  // namespace

// The class declares bus_ first, so it is already set when callers_ and watcher_ are built from
// it; moving that member below them would hand them an unset connection.
HelperService::HelperService(QDBusConnection bus, std::shared_ptr<Authority> authority,
                             std::chrono::milliseconds idle_limit)
    : bus_(std::move(bus)), callers_(bus_), authorisations_(std::move(authority)), watcher_(QString(), bus_)
{
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HelperService::caller_left);
    idle_timer_.setSingleShot(true);
    idle_timer_.setInterval(static_cast<int>(idle_limit.count()));
    // The idle time counts from the end of a call: a helper the bus started has the call that
    // started it waiting.
    connect(&idle_timer_, &QTimer::timeout, this, [this] {
        // Checked again at expiry, because the timer only shows that the helper was idle when it
        // was started.
        if (calls_in_flight_ == 0 && handles_.size() == 0) {
            QCoreApplication::quit();
        }
    });
}

HelperService::~HelperService()
{
    // Jobs hold a bare pointer to this object, so the wait has to come before any member is
    // destroyed.
    allowances_.wait_for_calls();
}

bool HelperService::start()
{
    // The object goes first, so that a caller who sees the name finds the object behind it. If the
    // object cannot be registered, the name is not asked for.
    return bus_.registerObject(OBJECT_PATH, this, QDBusConnection::ExportAllSlots) && bus_.registerService(BUS_NAME);
}

// --- The gate ------------------------------------------------------------------------------

void HelperService::admit(const char* method, Prepare prepare, int handle)
{
    // Tells Qt to send no reply when the slot returns. The values the slots return are therefore
    // placeholders that give the method its signature; the reply is the one answer sends.
    setDelayedReply(true);
    auto call = std::make_shared<Call>();
    // message() belongs to the slot call now running, so a copy is kept for the steps that come
    // after it.
    call->request = message();
    call->method = &bus_method(method);
    call->caller.name = call->request.service();
    // Counted before anything that may finish later, so the idle timer cannot end the helper
    // meanwhile. The matching call_ended is in answer, so each path from here has to reach answer
    // exactly once.
    call_started();
    // Watched before the caller is identified, so that its leaving during that step is noticed
    // too.
    watch(call->caller.name);
    callers_.identify(call->caller.name,
                      [this, call, prepare = std::move(prepare), handle](std::optional<Callers::Uid> uid) {
                          if (!uid) {
                              // The call has neither a turn nor a counted allowance yet, so refuse
                              // answers it directly and nothing is given back.
                              refuse(call, Refusal(ERROR_REFUSED, "the caller has left the bus"));
                              return;
                          }
                          call->caller.uid = *uid;
                          admit_identified(call, prepare, handle);
                      });
}

void HelperService::admit_identified(const CallPointer& call, const Prepare& prepare, int handle)
{
    const bool batch = call->method->runs == MethodRuns::after_the_last;
    try {
        if (batch) {
            // The batch takes its place on the node before anything can refuse it, so that a
            // batch sent after it never runs in its stead.
            call->node = node_of(handle, call->caller, NodeKind::nvme_controller);
            // If node_of throws, the turn is still empty and the refusal goes out at once; from
            // here on, a refusal goes through the turn.
            call->turn = call->node->batches().take_turn();
        }
        // Taken before the arguments are checked, so that the checking also counts against the
        // user.
        if (!allowances_.take_call(call->caller.uid, batch)) {
            throw Refusal(ERROR_LIMIT, "user " + std::to_string(call->caller.uid) + " has " +
                                           std::to_string(UserLimits::CALLS) + " calls (" +
                                           std::to_string(UserLimits::BATCHES) +
                                           " batches) under way, all it may have: try again when they are answered");
        }
        // Set only once the allowance is held: a call refused for the limit leaves it false, and
        // answer then gives back nothing that was not taken.
        call->counted = true;
        prepare(*call);
    } catch (const Refusal& refusal) {
        refuse(call, refusal);
        return;
    }
    authorise(call, actions_to_ask(*call), [this, call] { dispatch(call); });
}

// An empty list means nothing is left to ask, and authorise goes straight on to the work. For
// drive commands the list holds only the actions not yet granted on the node: with one of two
// already granted, only the other is asked for.
std::vector<Action> HelperService::actions_to_ask(const Call& call) const
{
    switch (call.method->grant) {
    case MethodGrant::read_drive:
        return {Action::read_drive};
    case MethodGrant::rescan_bus:
        return {Action::rescan_bus};
    case MethodGrant::each_command: {
        std::vector<Action> asked;
        for (const Action action : call.actions) {
            if (!call.node->granted(action)) {
                asked.push_back(action);
            }
        }
        return asked;
    }
    case MethodGrant::open_grant:
        return {};
    }
    // Reached only by a grant value outside the cases above, which then asks for the destructive
    // action and does not pass unasked.
    return {Action::destructive};
}

// Asks for one action at a time and calls itself with the rest, running `then` once the list is
// empty. The first denial ends the call. With two actions asked, the first allowed and the second
// denied, nothing runs, but the first stays granted on the node and a later call there asks only
// for the second.
void HelperService::authorise(const CallPointer& call, std::vector<Action> asked, std::function<void()> then)
{
    if (asked.empty()) {
        then();
        return;
    }
    const Action action = asked.front();
    asked.erase(asked.begin());
    authorisations_.ask(call->caller.name, action,
                        [this, call, action, asked = std::move(asked), then = std::move(then)](bool allowed) mutable {
                            if (!allowed) {
                                refuse(call, Refusal(ERROR_NOT_AUTHORISED, refusal_text(action)));
                                return;
                            }
                            // Only a call with a node has somewhere to keep the grant; the system
                            // view's methods come through here again on their next call.
                            if (call->node) {
                                call->node->grant(action);
                            }
                            authorise(call, std::move(asked), std::move(then));
                        });
}

// The job computes the reply and sends it, wherever it runs. A batch fills the turn it took in
// admit_identified, so its place comes from when it was admitted and not from when its
// authorisation was answered.
void HelperService::dispatch(const CallPointer& call)
{
    const auto job = [this, call] { answer(call, reply_of(call)); };
    switch (call->method->runs) {
    case MethodRuns::at_once:
        job();
        return;
    case MethodRuns::user_workers:
        allowances_.workers(call->caller.uid).start(job);
        return;
    case MethodRuns::after_the_last:
        call->node->batches().fill(call->turn, job);
        return;
    }
}

// Turns whatever the work throws into an error reply. An exception that got past here would leave
// the caller without an answer and the call counted as in flight. The system_error handler has to
// stand before that of its base class, std::exception, or the errno would be lost from the text.
QDBusMessage HelperService::reply_of(const CallPointer& call)
{
    try {
        return call->request.createReply(call->work());
    } catch (const Refusal& refusal) {
        return call->request.createErrorReply(refusal.name(), QString::fromStdString(refusal.what()));
    } catch (const std::system_error& error) {
        return call->request.createErrorReply(ERROR_FAILED, failure_text(error));
    } catch (const std::exception& error) {
        return call->request.createErrorReply(ERROR_FAILED, QString::fromStdString(error.what()));
    }
}

void HelperService::refuse(const CallPointer& call, const Refusal& refusal)
{
    // Built now, while the refusal exists: for a batch, the function below may run after this
    // method has returned.
    const QDBusMessage reply = call->request.createErrorReply(refusal.name(), QString::fromStdString(refusal.what()));
    if (!call->turn) {
        answer(call, reply);
        return;
    }
    // A refused batch ends its series: the batches sent after it to continue it do not run.
    call->node->batches().fill(call->turn, [this, call, reply] {
        call->node->batches().set_last_ran_whole(false);
        answer(call, reply);
    });
}

void HelperService::answer(const CallPointer& call, const QDBusMessage& reply)
{
    bus_.send(reply);
    if (call->counted) {
        // The batch flag is worked out as in admit_identified, so what is given back matches what
        // was taken.
        allowances_.give_back_call(call->caller.uid, call->method->runs == MethodRuns::after_the_last);
    }
    // Comes last, so the call counts as in flight until its reply is sent and its allowance
    // returned.
    call_ended();
}

std::shared_ptr<OpenNode> HelperService::node_of(int handle, const Caller& caller, NodeKind kind) const
{
    auto node = handles_.find(handle, caller.name);
    if (!node) {
        throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " is not open for this caller");
    }
    // The kind decides which command format the descriptor understands, so an NVMe record never
    // goes to a SCSI node or the reverse.
    if (node->kind() != kind) {
        throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " is " + node->node() +
                                         (kind == NodeKind::nvme_controller
                                              ? ", not an NVMe controller: NVMe commands go only to one"
                                              : ", not a SCSI disk's generic node: ATA commands go only to one"));
    }
    return node;
}

// --- Callers and idleness ------------------------------------------------------------------

void HelperService::watch(const QString& caller)
{
    if (!watcher_.watchedServices().contains(caller)) {
        watcher_.addWatchedService(caller);
    }
}

void HelperService::caller_left(const QString& caller)
{
    // Marked as gone before its nodes are removed: Open relies on this mark to find a node added
    // too late. A node that a running call still holds closes when that call lets go.
    callers_.left(caller);
    authorisations_.forget(caller);
    handles_.remove_all_of(caller);
    watcher_.removeWatchedService(caller);
    // Removing the nodes may have been the last thing keeping the helper up, and no call has to
    // end here to notice it.
    consider_idle();
}

void HelperService::call_started()
{
    ++calls_in_flight_;
    idle_timer_.stop();
}

void HelperService::call_ended()
{
    // Lowered before the check is queued, so that the check after the last call finds 0. The count
    // is atomic because workers lower it while the helper's thread raises it.
    --calls_in_flight_;
    // By name: a call may end on any thread; the idle timer lives on the helper's.
    QMetaObject::invokeMethod(this, "consider_idle", Qt::QueuedConnection);
}

void HelperService::consider_idle()
{
    // An interval of 0 means the helper never leaves by itself. Starting a running timer begins
    // the full interval again.
    if (idle_timer_.interval() > 0 && calls_in_flight_ == 0 && handles_.size() == 0) {
        idle_timer_.start();
    }
}

// --- The device primitives -------------------------------------------------------------------

int HelperService::Open(const QString& node)
{
    admit("Open", [this, path = text_of(node)](Call& call) {
        // Checked on the text alone, before authorisation is asked and before the path is opened.
        if (!is_openable_node(path)) {
            throw Refusal(ERROR_REFUSED, "the helper opens only /dev/nvme<N> and /dev/sg<N>, not " + path);
        }
        call.work = [this, path, caller = call.caller] {
            const NodeKind kind = node_kind_of(path);
            const int descriptor = device_backend()->open_device(path);
            if (descriptor < 0) {
                throw Refusal(ERROR_FAILED,
                              "cannot open " + path + " as an " +
                                  (kind == NodeKind::nvme_controller ? "NVMe controller" : "SCSI-generic") + " node");
            }
            // Each handle gets its own series, so batches keep their order per handle, while the
            // workers and kept mappings are the user's and shared by its handles.
            auto series =
                std::make_shared<BatchSeries>(allowances_.workers(caller.uid), allowances_.batch_mappings(caller.uid));
            auto opened = std::make_shared<OpenNode>(caller.name, caller.uid, path, kind, descriptor, series);
            // Lets later read commands on this handle through without asking, since actions_to_ask
            // leaves out what is granted.
            opened->grant(Action::read_drive);
            const int handle = handles_.add(opened);
            // The table kept no share, so `opened` is the only holder and the throw below closes
            // the descriptor.
            if (handle == 0) {
                throw Refusal(ERROR_LIMIT, "user " + std::to_string(caller.uid) + " holds " +
                                               std::to_string(UserLimits::HANDLES) +
                                               " drive nodes open, all it may hold");
            }
            // A caller that left meanwhile had its nodes closed before this one was added.
            QMetaObject::invokeMethod(this, [this, name = caller.name] {
                // Runs on the helper's thread, as caller_left does, so the two cannot overlap.
                // Either caller_left is still to come and will remove this node, or it has been
                // and the caller is no longer present.
                if (!callers_.present(name)) {
                    handles_.remove_all_of(name);
                }
            });
            return QVariantList{handle};
        };
    });
    return 0;
}

void HelperService::Close(int handle)
{
    admit("Close", [this, handle](Call& call) {
        call.work = [this, handle, name = call.caller.name] {
            // Drops only the table's share. A command already under way on the node keeps its own,
            // and the descriptor closes after it.
            if (!handles_.remove(handle, name)) {
                throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " is not open for this caller");
            }
            consider_idle();
            return QVariantList{};
        };
    });
}

int HelperService::NvmeAdmin(int handle, const QByteArray& record, const QByteArray& data, QByteArray&, QByteArray&)
{
    admit("NvmeAdmin", [this, handle, record, data](Call& call) {
        call.node = node_of(handle, call.caller, NodeKind::nvme_controller);
        const auto checked = std::make_shared<const CheckedNvmeCommand>(check_nvme_admin(record, data));
        call.actions = {checked->action};
        // The work holds the node, so the descriptor stays open until the command is done, even if
        // Close comes first. It issues the checked command, not the caller's record.
        call.work = [node = call.node, checked, data] {
            const NvmeAnswer answer = run_nvme_admin(node->descriptor(), *checked, data);
            // The order is that of the reply: the slot's return value, then its output parameters.
            // SgIo and the other methods follow the same rule.
            return QVariantList{answer.result, answer.record, answer.data};
        };
    });
    return 0;
}

int HelperService::SgIo(int handle, const QByteArray& header, const QByteArray& cdb, const QByteArray& data,
                        QByteArray&, QByteArray&, QByteArray&)
{
    admit("SgIo", [this, handle, header, cdb, data](Call& call) {
        call.node = node_of(handle, call.caller, NodeKind::scsi_generic_disk);
        const auto checked = std::make_shared<const CheckedSgRequest>(check_sg_io(header, cdb, data));
        // The request's own action, asked for unless this handle already has it.
        call.actions = {checked->action};
        call.work = [node = call.node, checked, data] {
            const SgAnswer answer = run_sg_io(node->descriptor(), *checked, data);
            return QVariantList{answer.result, answer.header, answer.data, answer.sense};
        };
    });
    return 0;
}

int HelperService::NvmeAdminBatch(int handle, uint count, const QDBusUnixFileDescriptor& batch_file, bool continues,
                                  int&)
{
    admit(
        "NvmeAdminBatch",
        [this, handle, count, batch_file, continues](Call& call) {
            // The node is already in the call, since admit was given the handle, so only the file
            // and the count are left to check.
            const auto batch =
                std::make_shared<const CheckedBatch>(check_nvme_batch(count, batch_file.fileDescriptor()));
            call.actions = batch->actions;
            // The call's descriptor stays open with the work, so the file is still the one checked.
            call.work = [this, node = call.node, handle, batch, batch_file, continues] {
                BatchSeries& series = node->batches();
                // Answers with nothing issued and leaves the flag false, so the rest of the series
                // stops as well. If the first of three batches fails and the other two continue
                // it, both answer 0 and -ECANCELED. A batch that does not continue starts afresh.
                if (continues && !series.last_ran_whole()) {
                    return QVariantList{0, -ECANCELED};
                }
                // Cleared before anything below can throw, so a closed handle or a failed run also
                // stops the batches that continue this one.
                series.set_last_ran_whole(false);
                // The handle may have been closed, or its caller may have left, while the batch
                // waited its turn. Holding the node keeps the descriptor open but must not let the
                // batch run, and comparing the node itself rules out another one under the same
                // number.
                if (handles_.find(handle, node->owner()) != node) {
                    throw Refusal(ERROR_REFUSED, "handle " + std::to_string(handle) + " was closed");
                }
                const BatchAnswer answer = run_nvme_batch(node->descriptor(), *batch, series.mappings());
                // Both conditions are needed: if the fifth of five commands fails, all five were
                // issued, yet the last result is not 0 and the batch did not run whole.
                series.set_last_ran_whole(answer.issued == static_cast<int>(batch->commands.size()) &&
                                          answer.last_result == 0);
                return QVariantList{answer.issued, answer.last_result};
            };
        },
        handle);
    return 0;
}

// --- The system view ---------------------------------------------------------------------------

QString HelperService::Lspci()
{
    admit("Lspci",
          [](Call& call) { call.work = [] { return QVariantList{QString::fromStdString(system_view()->lspci())}; }; });
    return {};
}

QStringList HelperService::Mounts(QStringList&, QStringList&)
{
    admit("Mounts", [](Call& call) {
        call.work = [] {
            // Parallel lists: the same index in each describes the same mount, so all three grow
            // together in the loop.
            QStringList devices, mount_points, fs_types;
            for (const auto& mount : system_view()->mounts()) {
                devices << QString::fromStdString(mount.device);
                mount_points << QString::fromStdString(mount.mount_point);
                fs_types << QString::fromStdString(mount.fs_type);
            }
            return QVariantList{devices, mount_points, fs_types};
        };
    });
    return {};
}

bool HelperService::Exists(const QString& path)
{
    admit("Exists", [path = text_of(path)](Call& call) {
        // A refusal here ends the call before authorisation is asked; the work then looks the path
        // up itself.
        require_readable(path);
        call.work = [path] { return QVariantList{exists_within(path)}; };
    });
    return false;
}

bool HelperService::ListDir(const QString& path, QStringList&)
{
    admit("ListDir", [path = text_of(path)](Call& call) {
        require_readable(path);
        call.work = [path] {
            const auto listed = list_within(path);
            // The flag tells a directory that could not be listed (false, empty list) from one
            // that has no entries (true, empty list).
            return QVariantList{listed.has_value(), texts_of(listed.value_or(std::vector<std::string>{}))};
        };
    });
    return false;
}

QString HelperService::Resolve(const QString& path)
{
    admit("Resolve", [path = text_of(path)](Call& call) {
        require_readable(path);
        call.work = [path] { return QVariantList{QString::fromStdString(resolve_within(path))}; };
    });
    return {};
}

bool HelperService::FileSystemDevice(const QString& path, uint&, uint&)
{
    admit("FileSystemDevice", [path = text_of(path)](Call& call) {
        if (!is_plain_absolute_path(path)) {
            throw Refusal(ERROR_REFUSED, "the helper examines only plain absolute paths, not " + path);
        }
        call.work = [path] {
            // Part of the work, not of the check above, which needs only the text of the path. A
            // Refusal raised here still reaches the caller, through reply_of.
            require_examinable_file_system(path);
            return device_number(system_view()->file_system_device(path));
        };
    });
    return false;
}

bool HelperService::BlockNodeDevice(const QString& path, uint&, uint&)
{
    admit("BlockNodeDevice", [path = text_of(path)](Call& call) {
        if (!is_plain_absolute_path(path)) {
            throw Refusal(ERROR_REFUSED, "the helper examines only plain absolute paths, not " + path);
        }
        // The view is given the path that examinable_block_node returns, not the one the caller
        // sent.
        call.work = [path] { return device_number(system_view()->block_node_device(examinable_block_node(path))); };
    });
    return false;
}

bool HelperService::SwapAreas(QStringList&)
{
    admit("SwapAreas", [](Call& call) {
        call.work = [] {
            const auto listed = system_view()->swap_areas();
            // As in ListDir, false means the areas could not be told, and true with an empty list
            // means there are none.
            return QVariantList{listed.has_value(), texts_of(listed.value_or(std::vector<std::string>{}))};
        };
    });
    return false;
}

bool HelperService::WriteFile(const QString& path, const QString& text)
{
    admit("WriteFile", [path = text_of(path), text = text_of(text)](Call& call) {
        // Path and text are checked together, and the work captures copies of the same two, so
        // what is written is what was checked.
        require_sysfs_write(path, text);
        call.work = [path, text] { return QVariantList{write_sysfs(path, text)}; };
    });
    return false;
}

}  // namespace ondrel::helper
