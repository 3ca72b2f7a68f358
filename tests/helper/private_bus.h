#pragma once
// A private bus for one test: its own dbus-daemon on a socket in a temporary folder, the test
// helper serving the demo bench bay on it, and the helper's client installed as this process's
// device back-end and system view.

#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"
#include "emulator/drive_bay.h"
#include "helper/client/helper_bus.h"
#include "helper/client/helper_device_backend.h"
#include "helper/client/helper_system_view.h"

#include "helper/protocol/helper_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class PrivateHelperBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        daemon.start("dbus-daemon", {"--config-file=" + beside_test("helper_test_bus.conf"), "--nofork",
                                     "--print-address=1", "--address=unix:path=" + folder.filePath("bus")});
        const QString line = next_line(daemon);
        ASSERT_FALSE(line.isEmpty()) << "dbus-daemon did not start: " << daemon.readAllStandardError().toStdString();
        address = line;
    }

    void TearDown() override
    {
        for (const QString& name : connection_names) {
            QDBusConnection::disconnectFromBus(name);
        }
        ondrel::emulator::DriveBay::create()->install();
        stop(helper);
        stop(polkit);
        stop(daemon);
    }

    // Starts the test helper with extra options and waits until it owns its name.
    void start_helper(const QStringList& options = {})
    {
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its complaints show with the test's
        helper.start(beside_test("ondrel-test-helper"), QStringList{"--address", address} + options);
        ASSERT_EQ(next_line(helper), "ready");
    }

    // Starts the stand-in polkit (tests/helper/polkit) with its options and waits until it owns
    // polkit's name.
    void start_polkit(const QStringList& options = {})
    {
        polkit.start(beside_test("ondrel-test-polkit"), QStringList{"--address", address} + options);
        ASSERT_EQ(next_line(polkit), "ready");
    }

    // A connection of its own to the private bus, closed at the end of the test.
    QDBusConnection raw_connection(const QString& name)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        connection_names.push_back(name);
        return bus;
    }

    // A call on the helper, answered or not within a minute, with the helper's own error names.
    static QDBusMessage raw_call(QDBusConnection bus, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(ondrel::helper::BUS_NAME, ondrel::helper::OBJECT_PATH,
                                                           ondrel::helper::INTERFACE, method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 60000);
    }

    std::shared_ptr<ondrel::helper::HelperBus> connect() const
    {
        return ondrel::helper::HelperBus::at_address(address);
    }

    // This process reaches the drives through the helper from now on.
    void install_client()
    {
        const auto bus = connect();
        ondrel::install_device_backend(std::make_shared<ondrel::helper::HelperDeviceBackend>(bus));
        ondrel::install_system_view(std::make_shared<ondrel::helper::HelperSystemView>(bus));
    }

    // The next line a program prints, without its line end; empty when it ended first.
    static QString next_line(QProcess& program)
    {
        while (!program.canReadLine()) {
            if (!program.waitForReadyRead(120000)) {
                return {};
            }
        }
        return QString::fromUtf8(program.readLine()).trimmed();
    }

    static QString beside_test(const QString& name) { return QCoreApplication::applicationDirPath() + "/" + name; }

    static void stop(QProcess& program)
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    QTemporaryDir folder;
    QProcess daemon;
    QProcess helper;
    QProcess polkit;
    QString address;
    std::vector<QString> connection_names;
};
