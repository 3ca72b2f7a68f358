#include "cli/drive_platform.h"

#include "disk/platform/device_backend.h"
#include "disk/platform/linux/linux_device_backend.h"
#include "disk/platform/linux/linux_system_view.h"
#include "disk/platform/system_view.h"
#include "emulator/demo_bay.h"
#include "emulator/demo_keys.h"
#include "emulator/demo_packages.h"
#include "utils/clock.h"
#include "utils/installed_keys.h"
#include "utils/keys.h"
#include "workflow/maker_identity.h"
#include "workflow/software_info.h"

#include <exception>
#include <memory>

namespace ondrel::cli {

namespace {

constexpr double DEMO_CLOCK_FACTOR = 0.05;  // as the demo window: a minute lasts three seconds

std::vector<std::string> install_machine()
{
    install_device_backend(std::make_shared<LinuxDeviceBackend>());
    install_system_view(std::make_shared<LinuxSystemView>());
    install_clock(std::make_shared<RealClock>());
    std::vector<std::string> notes;
    const KeysConfig config = load_keys();
    install_keys(config.keys);
    for (const std::string& error : config.errors) {
        notes.push_back("ERROR: " + error);
    }
    for (const std::string& warning : config.warnings) {
        notes.push_back("WARNING: " + warning);
    }
    const LoadedMakerIdentity maker = load_maker_identity(MAKER_IDENTITY_FILE);
    init_software_info(maker.identity);
    if (!maker.problem.isEmpty()) {
        notes.push_back("WARNING: maker identity not loaded: " + maker.problem.toStdString());
    }
    return notes;
}

std::vector<std::string> install_demo()
{
    install_clock(std::make_shared<ScaledClock>(DEMO_CLOCK_FACTOR));
    const Keys keys = emulator::demo_keys();
    emulator::make_demo_bay(keys)->install();
    install_keys(keys);
    std::vector<std::string> notes;
    try {
        emulator::write_missing_demo_packages("fwb", *keys.fwb_key);
    } catch (const std::exception& error) {
        notes.push_back(std::string("WARNING: cannot write the demo packages: ") + error.what());
    }
    init_software_info({QStringLiteral("Veltrane"),
                        QStringLiteral("Copyright (C) {year} Veltrane. Demonstration on emulated drives.")});
    return notes;
}

DrivePlatform& platform_in_use()
{
    static DrivePlatform platform = default_drive_platform();
    return platform;
}

}  // namespace

DrivePlatform default_drive_platform()
{
    return {[](bool demo) { return demo ? install_demo() : install_machine(); }};
}

const DrivePlatform& drive_platform() { return platform_in_use(); }

void set_drive_platform(DrivePlatform platform) { platform_in_use() = std::move(platform); }

}  // namespace ondrel::cli
