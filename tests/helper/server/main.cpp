// A test helper: ondrel-helper's service on a private bus, serving the demo bench bay, with a
// fixed answer per action in place of polkit (or polkit's own authority, asked on the same bus,
// where a test serves a stand-in). Tests start it beside their own dbus-daemon.
//
//   ondrel-test-helper --address <bus address> [--allow read-drive,upgrade-firmware,...]
//                      [--authority fixed|polkit] [--view bay|linux]
//                      [--idle-exit-ms <ms>] [--stall-on-opcode <hex>] [--bay demo|one-nvme]
//                      [--trace-admin] [--fail-download-piece <n>]
//
// The bay is the demo bench, or one plain NVMe drive at 0000:03:00.0 (/dev/nvme0) for the
// download benchmark; with --fail-download-piece its drive refuses the nth firmware image piece
// (from 0) with status 0x4006. With --view linux the view methods look at this machine's own /sys and
// /dev (read only: the tests that use it never write), as the product helper does.
//
// It prints "ready" once it owns the bus name, and "stalled" when an admin command with the
// stall opcode arrives (that command then never ends). With --trace-admin it prints
// "admin <opcode> <cdw11>" (hex) for each admin command as it reaches the bay.
#include "demo/demo_bay.h"
#include "demo/demo_environment.h"
#include "demo/demo_keys.h"
#include "disk/platform/device_backend.h"
#include "disk/platform/linux/linux_system_view.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "emulator/fault.h"
#include "helper/service/authority.h"
#include "helper/service/helper_service.h"
#include "utils/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

using ondrel::helper::Action;

std::optional<std::set<Action>> actions_named(const QString& list)
{
    static const std::map<QString, Action> names = {{"read-drive", Action::read_drive},
                                                    {"upgrade-firmware", Action::upgrade_firmware},
                                                    {"destructive", Action::destructive},
                                                    {"rescan-bus", Action::rescan_bus}};
    std::set<Action> actions;
    for (const QString& name : list.split(',', Qt::SkipEmptyParts)) {
        const auto found = names.find(name);
        if (found == names.end()) {
            return std::nullopt;
        }
        actions.insert(found->second);
    }
    return actions;
}

// Hands every request to the bay, but an admin command with the stall opcode never ends; after
// each firmware commit the drive forgets the commands it captured (a benchmark's downloads would
// pile them up).
class ServedBackend : public ondrel::DeviceBackend {
public:
    ServedBackend(std::shared_ptr<ondrel::DeviceBackend> inner, int stall_opcode)
        : inner_(std::move(inner)), stall_opcode_(stall_opcode)
    {}
    int open_device(const std::string& name) override { return inner_->open_device(name); }
    void close_device(int handle) override { inner_->close_device(handle); }
    int ioctl(int handle, unsigned long request, void* record) override
    {
        const int opcode =
            request == NVME_IOCTL_ADMIN_CMD ? static_cast<ondrel::NVME_PASS_THROUGH_CMD*>(record)->opcode : -1;
        if (opcode >= 0 && trace_admin) {
            std::printf("admin %02x %x\n", opcode, static_cast<ondrel::NVME_PASS_THROUGH_CMD*>(record)->cdw11);
            std::fflush(stdout);
        }
        if (opcode >= 0 && opcode == stall_opcode_) {
            std::printf("stalled\n");
            std::fflush(stdout);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        const int result = inner_->ioctl(handle, request, record);
        if (opcode == 0x10 && bench_drive) {
            bench_drive->clear_captured();
        }
        return result;
    }
    std::shared_ptr<ondrel::emulator::VirtualNvmeDrive> bench_drive;
    bool trace_admin = false;

private:
    std::shared_ptr<ondrel::DeviceBackend> inner_;
    int stall_opcode_;
};

std::shared_ptr<ondrel::emulator::DriveBay> one_nvme_bay(std::shared_ptr<ondrel::emulator::VirtualNvmeDrive> drive)
{
    auto bay = ondrel::emulator::DriveBay::create();
    bay->add_bridge("0000:00:1c.4");
    bay->add_nvme(std::move(drive), "0000:03:00.0", "0000:00:1c.4");
    return bay;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addOptions(
        {{"address", "The bus to serve on.", "address"},
         {"allow", "The actions callers may do.", "actions", "read-drive,upgrade-firmware,destructive,rescan-bus"},
         {"idle-exit-ms", "Leave after this long idle (0: never).", "ms", "0"},
         {"stall-on-opcode", "An NVMe admin opcode (hex) whose commands never end.", "opcode"},
         {"bay", "The demo bench (demo) or one NVMe drive (one-nvme).", "bay", "demo"},
         {"authority", "A fixed answer per action (fixed) or polkit on the bus (polkit).", "authority", "fixed"},
         {"view", "The bay's system view (bay) or this machine's (linux).", "view", "bay"},
         {"trace-admin", "Print each admin command as it reaches the bay."},
         {"fail-download-piece", "The one-nvme drive refuses this firmware image piece (from 0).", "piece"}});
    options.process(application);
    const auto allowed = actions_named(options.value("allow"));
    const QString bay_name = options.value("bay");
    const QString authority = options.value("authority");
    const QString view = options.value("view");
    if (!options.isSet("address") || !allowed || (bay_name != "demo" && bay_name != "one-nvme") ||
        (authority != "fixed" && authority != "polkit") || (view != "bay" && view != "linux")) {
        std::fprintf(stderr,
                     "ondrel-test-helper: --address is needed, --allow takes known actions, --bay demo "
                     "or one-nvme, --authority fixed or polkit, --view bay or linux\n");
        return 2;
    }

    ondrel::install_clock(std::make_shared<ondrel::ScaledClock>(ondrel::emulator::DEMO_CLOCK_FACTOR));
    const auto bench_drive = std::make_shared<ondrel::emulator::VirtualNvmeDrive>("BENCH", "Model", "1.0");
    auto bay =
        bay_name == "demo" ? ondrel::emulator::make_demo_bay(ondrel::emulator::demo_keys()) : one_nvme_bay(bench_drive);
    auto served = std::make_shared<ServedBackend>(
        bay->device_backend(),
        options.isSet("stall-on-opcode") ? options.value("stall-on-opcode").toInt(nullptr, 16) : -1);
    if (bay_name == "one-nvme") {
        served->bench_drive = bench_drive;
    }
    if (options.isSet("fail-download-piece")) {
        bench_drive->faults().add(ondrel::emulator::Fault(ondrel::emulator::FaultKind::nvme_status, 0x4006,
                                                          ondrel::emulator::opcode_is(0x11),
                                                          options.value("fail-download-piece").toInt()));
    }
    served->trace_admin = options.isSet("trace-admin");
    bay->install();
    ondrel::install_device_backend(served);
    if (view == "linux") {
        ondrel::install_system_view(std::make_shared<ondrel::LinuxSystemView>());
    }

    QDBusConnection bus = QDBusConnection::connectToBus(options.value("address"), "ondrel-test-helper");
    if (!bus.isConnected()) {
        std::fprintf(stderr, "ondrel-test-helper: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::shared_ptr<ondrel::helper::Authority> decides =
        authority == "polkit"
            ? std::shared_ptr<ondrel::helper::Authority>(std::make_shared<ondrel::helper::PolkitAuthority>(bus))
            : std::make_shared<ondrel::helper::FixedAuthority>(*allowed);
    ondrel::helper::HelperService service(bus, decides,
                                          std::chrono::milliseconds(options.value("idle-exit-ms").toLongLong()));
    if (!service.start()) {
        std::fprintf(stderr, "ondrel-test-helper: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
