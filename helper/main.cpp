// ondrel-helper: the root service that carries the device primitives and the PCI rescan for
// ondrel-tool and ondrel-cli when they do not run as root. The system bus starts it on demand;
// it asks polkit about every caller and leaves once it has been idle for a while.
#include "disk/platform/linux/linux_device_backend.h"
#include "disk/platform/linux/linux_system_view.h"
#include "helper/service/authority.h"
#include "helper/service/helper_service.h"
#include "utils/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
constexpr int DEFAULT_IDLE_SECONDS = 60;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription("Carries drive commands for ondrel-tool and ondrel-cli (system bus, polkit).");
    options.addHelpOption();
    options.addOption({"idle-exit", "Leave after <seconds> without open drives or calls (0: never).", "seconds",
                       QString::number(DEFAULT_IDLE_SECONDS)});
    options.process(application);
    bool valid = false;
    const int idle_seconds = options.value("idle-exit").toInt(&valid);
    if (!valid || idle_seconds < 0) {
        std::fprintf(stderr, "ondrel-helper: --idle-exit takes a number of seconds\n");
        return 2;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "ondrel-helper: must run as root (the system bus starts it)\n");
        return 1;
    }

    ondrel::install_device_backend(std::make_shared<ondrel::LinuxDeviceBackend>());
    ondrel::install_system_view(std::make_shared<ondrel::LinuxSystemView>());
    ondrel::install_clock(std::make_shared<ondrel::RealClock>());

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "ondrel-helper: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    ondrel::helper::HelperService service(bus, std::make_shared<ondrel::helper::PolkitAuthority>(bus),
                                          std::chrono::seconds(idle_seconds));
    if (!service.start()) {
        std::fprintf(stderr, "ondrel-helper: cannot take the bus name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return application.exec();
}
