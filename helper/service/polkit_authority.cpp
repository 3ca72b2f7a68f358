#include "helper/service/authority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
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

Q_DECLARE_METATYPE(PolkitSubject)
Q_DECLARE_METATYPE(PolkitDetails)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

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
constexpr unsigned int ALLOW_USER_INTERACTION = 1;
// Long enough for a person to type a password at the agent's prompt.
constexpr int AUTHENTICATION_LIMIT_MS = 120000;
}  // namespace

namespace ondrel::helper {

PolkitAuthority::PolkitAuthority(QDBusConnection system_bus) : bus_(std::move(system_bus))
{
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<PolkitDetails>();
}

bool PolkitAuthority::authorised(const QString& caller, Action action)
{
    QDBusMessage check = QDBusMessage::createMethodCall(POLKIT_SERVICE, POLKIT_PATH, POLKIT_INTERFACE,
                                                        QStringLiteral("CheckAuthorization"));
    const PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), caller}}};
    check << QVariant::fromValue(subject) << QString::fromLatin1(action_id(action))
          << QVariant::fromValue(PolkitDetails{}) << ALLOW_USER_INTERACTION << QString();
    const QDBusMessage reply = bus_.call(check, QDBus::Block, AUTHENTICATION_LIMIT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;  // no answer from polkit is no permission
    }
    const auto result = reply.arguments().front().value<QDBusArgument>();
    bool is_authorised = false;
    bool is_challenge = false;
    PolkitDetails details;
    result.beginStructure();
    result >> is_authorised >> is_challenge >> details;
    result.endStructure();
    return is_authorised;
}

}  // namespace ondrel::helper
