/*
 * Asks polkit over the bus whether a caller may perform an action, and hands a plain yes or no to
 * a callback. The constructor registers the two D-Bus types first, because the check wraps them in
 * variants that Qt must know how to marshal. The check itself only sends the call and returns; the
 * answer comes later, when the watcher's finished signal turns the reply into one boolean.
 */
#include "helper/service/authority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QMap>
#include <QVariantMap>

namespace {
// polkit's Subject: a kind and its details, (sa{sv}).
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};
using PolkitDetails = QMap<QString, QString>;
}  // namespace

// QVariant::fromValue and the D-Bus registration need these declarations, which have to stand
// outside any namespace.
Q_DECLARE_METATYPE(PolkitSubject)
Q_DECLARE_METATYPE(PolkitDetails)

namespace {
// The order of writing makes the signature: the kind first, then the details.
QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs this reader as well as the writer; it takes the fields in the order
// they were written.
const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

constexpr const char* POLKIT_SERVICE = "org.freedesktop.PolicyKit1";
constexpr const char* POLKIT_PATH = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* POLKIT_INTERFACE = "org.freedesktop.PolicyKit1.Authority";
// Unsigned on purpose: the flags argument of CheckAuthorization is an unsigned 32-bit integer on
// the bus.
constexpr unsigned int ALLOW_USER_INTERACTION = 1;
// Long enough for a person to type a password at the agent's prompt.
constexpr int AUTHENTICATION_LIMIT_MS = 120000;

// polkit's AuthorizationResult, (bba{ss}): authorised, a challenge, details. Anything but a reply
// that says authorised (an error, polkit absent, a dismissed prompt) is no.
bool is_authorised(const QDBusMessage& reply)
{
    // The signature is compared before anything is taken out, so the extraction below meets just
    // two booleans and a map of strings.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.signature() != QLatin1String("(bba{ss})")) {
        return false;
    }
    const auto result = reply.arguments().front().value<QDBusArgument>();
    bool authorised = false;
    bool challenge = false;
    PolkitDetails details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    return authorised;
}
}  // namespace

namespace ondrel::helper {

PolkitAuthority::PolkitAuthority(QDBusConnection bus) : bus_(std::move(bus))
{
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<PolkitDetails>();
}

void PolkitAuthority::check(const QString& caller, Action action, Answer answer)
{
    QDBusMessage check = QDBusMessage::createMethodCall(POLKIT_SERVICE, POLKIT_PATH, POLKIT_INTERFACE,
                                                        QStringLiteral("CheckAuthorization"));
    const PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), caller}}};
    // The arguments follow the order of CheckAuthorization: subject, action, details, flags,
    // cancellation id.
    check << QVariant::fromValue(subject) << QString::fromLatin1(action_id(action))
          << QVariant::fromValue(PolkitDetails{}) << ALLOW_USER_INTERACTION << QString();
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(check, AUTHENTICATION_LIMIT_MS));
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         // The watcher has no parent and frees itself. It is still emitting its
                         // signal here, so the deletion is put off, and the reply can be read on
                         // the next line.
                         finished->deleteLater();
                         answer(is_authorised(finished->reply()));
                     });
}

}  // namespace ondrel::helper
