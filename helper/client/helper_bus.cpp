/*
 * Carries method calls to ondrel-helper over D-Bus and turns its error replies into HelperError
 * with an errno value. A blocking call is a started call that is waited for at once, so both read
 * replies and raise errors the same way. The factories decide who owns the connection: a private
 * one has a name and is closed with the object, while the system bus has none and stays open.
 */
#include "helper/client/helper_bus.h"

#include "helper/protocol/helper_names.h"

#include <QAtomicInt>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace ondrel::helper {

namespace {
// Room beyond a command's own limit: polkit may ask the user to authenticate first.
constexpr std::chrono::milliseconds AUTHORISATION_ROOM{150000};
// With the authorisation room added, a plain call may take 30000 + 150000 = 180000 ms.
constexpr std::chrono::milliseconds PLAIN_CALL_LIMIT{30000};

// Reads the number from a text such as "[errno 5] read failed", giving 5; a text without that
// prefix gives EIO.
int errno_of(const QString& text)
{
    static const QRegularExpression errno_prefix(QStringLiteral("^\\[errno (\\d+)\\] "));
    const auto match = errno_prefix.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : EIO;
}

QString without_errno(const QString& text)
{
    static const QRegularExpression errno_prefix(QStringLiteral("^\\[errno \\d+\\] "));
    return QString(text).remove(errno_prefix);
}

[[noreturn]] void raise_error(const QDBusMessage& reply, const char* method)
{
    const QString name = reply.errorName();
    const QString text = reply.errorMessage();
    if (name == QLatin1String(ERROR_NOT_AUTHORISED)) {
        throw HelperError(EACCES, text.toStdString());
    }
    if (name == QLatin1String(ERROR_REFUSED)) {
        throw HelperError(EINVAL, "ondrel-helper refused: " + text.toStdString());
    }
    if (name == QLatin1String(ERROR_LIMIT)) {
        throw HelperError(EAGAIN, "ondrel-helper: " + text.toStdString());
    }
    if (name == QLatin1String(ERROR_FAILED)) {
        throw HelperError(errno_of(text), without_errno(text).toStdString());
    }
    // Any other error name ends here, among them the bus's own errors for a timeout or an absent
    // service, so the text names the method that was called.
    throw HelperError(EIO, std::string("ondrel-helper did not answer ") + method + ": " + text.toStdString());
}
}  // namespace

HelperBus::HelperBus(QDBusConnection bus, QString connection_name)
    : bus_(std::move(bus)), connection_name_(std::move(connection_name))
{}

HelperBus::~HelperBus()
{
    // An empty name marks the system bus connection, which Qt shares across the process and which
    // must not be closed here.
    if (!connection_name_.isEmpty()) {
        QDBusConnection::disconnectFromBus(connection_name_);
    }
}

std::shared_ptr<HelperBus> HelperBus::system_bus()
{
    return std::shared_ptr<HelperBus>(new HelperBus(QDBusConnection::systemBus(), QString()));
}

std::shared_ptr<HelperBus> HelperBus::at_address(const QString& address)
{
    // Qt hands back the existing connection when a name is reused, so each call takes a fresh
    // number to get a connection of its own.
    static QAtomicInt serial;
    const QString name = QStringLiteral("ondrel-helper-client-%1").arg(serial.fetchAndAddOrdered(1));
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        const std::string why = bus.lastError().message().toStdString();
        // No HelperBus owns the name yet, so its destructor cannot release it; the error text is
        // read before this.
        QDBusConnection::disconnectFromBus(name);
        throw HelperError(EIO, "cannot reach the bus of ondrel-helper: " + why);
    }
    return std::shared_ptr<HelperBus>(new HelperBus(bus, name));
}

QVariantList HelperBus::call(const char* method, const QVariantList& arguments, std::chrono::milliseconds limit) const
{
    return start(method, arguments, limit).wait();
}

HelperBus::PendingCall HelperBus::start(const char* method, const QVariantList& arguments,
                                        std::chrono::milliseconds limit) const
{
    QDBusMessage request =
        QDBusMessage::createMethodCall(BUS_NAME, OBJECT_PATH, INTERFACE, QString::fromLatin1(method));
    request.setArguments(arguments);
    // Qt takes the timeout as an int, so a longer limit is held at 2147483647 ms instead of
    // wrapping to a negative number.
    const auto limit_ms = std::min<long long>(limit.count(), std::numeric_limits<int>::max());
    return PendingCall(bus_.asyncCall(request, static_cast<int>(limit_ms)), method);
}

void HelperBus::send(const char* method, const QVariantList& arguments) const
{
    QDBusMessage request =
        QDBusMessage::createMethodCall(BUS_NAME, OBJECT_PATH, INTERFACE, QString::fromLatin1(method));
    request.setArguments(arguments);
    bus_.send(request);
}

QVariantList HelperBus::PendingCall::wait()
{
    pending_.waitForFinished();
    const QDBusMessage reply = pending_.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        raise_error(reply, method_);
    }
    return reply.arguments();
}

bool HelperBus::passes_descriptors() const
{
    return bus_.connectionCapabilities().testFlag(QDBusConnection::UnixFileDescriptorPassing);
}

std::chrono::milliseconds HelperBus::plain_limit()
{
    return PLAIN_CALL_LIMIT + AUTHORISATION_ROOM;
}

std::chrono::milliseconds HelperBus::command_limit(std::chrono::milliseconds limit)
{
    return limit + AUTHORISATION_ROOM;
}

}  // namespace ondrel::helper
