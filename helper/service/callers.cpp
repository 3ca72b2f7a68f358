/*
 * Finds the user behind a bus connection and hands it to callbacks: a known user is passed on at
 * once, an unknown one is asked of the bus without blocking. Callbacks for one caller queue in
 * waiting_ behind a single question, and answered() drains that queue. A caller reported to left()
 * while the question is open is marked in gone_, so the late answer is neither stored nor passed
 * on.
 */
#include "helper/service/callers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace ondrel::helper {

namespace {
constexpr int BUS_ANSWER_LIMIT_MS = 25000;
}

void Callers::identify(const QString& caller, std::function<void(std::optional<Uid>)> then)
{
    const auto known = users_.find(caller);
    if (known != users_.end()) {
        then(known->second);
        return;
    }
    auto& waiting = waiting_[caller];
    waiting.push_back(std::move(then));
    // An earlier entry means the question is already on its way.
    if (waiting.size() > 1) {
        return;
    }
    QDBusMessage question =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    question << caller;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(question, BUS_ANSWER_LIMIT_MS), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, caller](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        bool valid = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
        // toUInt clears valid when the argument is not a number.
        const Uid uid = valid ? reply.arguments().front().toUInt(&valid) : 0;
        answered(caller, valid ? std::optional<Uid>(uid) : std::nullopt);
    });
}

void Callers::answered(const QString& caller, std::optional<Uid> uid)
{
    const bool gone = gone_.erase(caller) != 0;
    if (uid && !gone) {
        users_[caller] = *uid;
    }
    const auto found = waiting_.find(caller);
    if (found == waiting_.end()) {
        return;
    }
    // Moved out and erased before the loop, since a callback may call identify() again and change
    // waiting_.
    auto waiting = std::move(found->second);
    waiting_.erase(found);
    for (auto& then : waiting) {
        then(gone ? std::nullopt : uid);
    }
}

void Callers::left(const QString& caller)
{
    users_.erase(caller);
    if (waiting_.count(caller) != 0) {
        gone_.insert(caller);
    }
}

}  // namespace ondrel::helper
