// A stand-in for polkit's authority on a test's private bus: it answers CheckAuthorization as
// polkit does, from a list given on the command line, so that the helper's PolkitAuthority can be
// tried against every answer polkit gives.
//
//   ondrel-test-polkit --address <bus address> [--allow <action ids>] [--dismiss <action ids>]
//                      [--hold-first]
//
// An action in --allow is authorised; one in --dismiss is answered as a prompt the user closed;
// any other is not authorised. With --hold-first the first question is never answered (a prompt
// left open). It prints "ready" once it owns polkit's name, and for every question
// "check <action id> <subject kind> <subject name> <flags>".
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

class StandInAuthority : public QDBusVirtualObject {
public:
    StandInAuthority(QStringList allowed, QStringList dismissed, bool hold_first)
        : allowed_(std::move(allowed)), dismissed_(std::move(dismissed)), hold_next_(hold_first)
    {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "only CheckAuthorization"));
            return true;
        }
        const auto subject = message.arguments().at(0).value<QDBusArgument>();
        QString kind;
        QVariantMap details;
        subject.beginStructure();
        subject >> kind >> details;
        subject.endStructure();
        const QString action = message.arguments().at(1).toString();
        const uint flags = message.arguments().at(3).toUInt();
        std::printf("check %s %s %s %u\n", qPrintable(action), qPrintable(kind),
                    qPrintable(details.value("name").toString()), flags);
        std::fflush(stdout);
        if (hold_next_) {
            hold_next_ = false;
            held_.push_back(message);  // never answered
            return true;
        }
        QMap<QString, QString> result_details;
        if (dismissed_.contains(action)) {
            result_details.insert("polkit.dismissed", "true");
        }
        QDBusArgument result;
        result.beginStructure();
        result << allowed_.contains(action) << false << result_details;
        result.endStructure();
        QDBusMessage reply = message.createReply();
        reply << QVariant::fromValue(result);
        connection.send(reply);
        return true;
    }

private:
    QStringList allowed_;
    QStringList dismissed_;
    bool hold_next_;
    QList<QDBusMessage> held_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addOptions({{"address", "The bus to serve on.", "address"},
                        {"allow", "Action ids that are authorised.", "ids"},
                        {"dismiss", "Action ids whose prompt the user closes.", "ids"},
                        {"hold-first", "Never answer the first question."}});
    options.process(application);
    if (!options.isSet("address")) {
        std::fprintf(stderr, "ondrel-test-polkit: --address is needed\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(options.value("address"), "ondrel-test-polkit");
    StandInAuthority authority(options.value("allow").split(',', Qt::SkipEmptyParts),
                               options.value("dismiss").split(',', Qt::SkipEmptyParts), options.isSet("hold-first"));
    if (!bus.isConnected() || !bus.registerVirtualObject("/org/freedesktop/PolicyKit1/Authority", &authority) ||
        !bus.registerService("org.freedesktop.PolicyKit1")) {
        std::fprintf(stderr, "ondrel-test-polkit: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
