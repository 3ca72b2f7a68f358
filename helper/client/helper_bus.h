#pragma once
// A caller's line to ondrel-helper: calls on its object with a time limit each, and the
// helper's errors turned into the errors the device seam raises. A helper that went away or
// does not answer in time is a device error naming the helper, never a hang.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

namespace ondrel::helper {

// An error answered by (or about) the helper; what() is its text alone.
class HelperError : public std::system_error {
public:
    HelperError(int error, std::string text) : std::system_error(error, std::generic_category()), text_(std::move(text))
    {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

class HelperBus {
public:
    // The helper on the system bus (started by the bus when it is not running).
    static std::shared_ptr<HelperBus> system_bus();
    // The helper on the bus at `address` (test buses).
    static std::shared_ptr<HelperBus> at_address(const QString& address);
    ~HelperBus();

    // Calls `method` and answers the reply's arguments. An error reply raises a HelperError:
    // EACCES for a refused authorisation, EINVAL for a refused argument, EAGAIN when the user
    // holds all the helper lets a user hold, the system call's errno for a failed one, and EIO
    // when the helper did not answer within `limit`.
    QVariantList call(const char* method, const QVariantList& arguments, std::chrono::milliseconds limit) const;

    // A call under way: the caller may work meanwhile and then wait for its answer, which is
    // read as call() reads it.
    class PendingCall {
    public:
        QVariantList wait();

    private:
        friend class HelperBus;
        PendingCall(QDBusPendingCall pending, const char* method) : pending_(std::move(pending)), method_(method) {}
        QDBusPendingCall pending_;
        const char* method_;
    };
    PendingCall start(const char* method, const QVariantList& arguments, std::chrono::milliseconds limit) const;

    // Sends a call whose answer nobody waits for. The helper handles a caller's calls in the
    // order they were sent, so a later call finds this one done.
    void send(const char* method, const QVariantList& arguments) const;

    // True when descriptors can travel with a call (a unix socket that negotiated them).
    bool passes_descriptors() const;

    // The limit of a call that is no drive command (the helper may ask polkit on the way).
    static std::chrono::milliseconds plain_limit();
    // The limit of a drive command that the kernel gives `command_limit`: that, and room for
    // the helper to ask polkit.
    static std::chrono::milliseconds command_limit(std::chrono::milliseconds command_limit);

private:
    HelperBus(QDBusConnection bus, QString connection_name);
    QDBusConnection bus_;
    QString connection_name_;
};

}  // namespace ondrel::helper
