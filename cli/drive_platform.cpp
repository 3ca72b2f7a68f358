/*
 * Puts the clock, the keys and the access to drives in place, for the real machine or for an
 * emulated bay. A command calls install on drive_platform() with its choice and gets back notes to
 * log and perhaps a finish function to call after its last use of the drives. The platform sits in
 * one static object; set_drive_platform replaces it for later installs only.
 */
#include "cli/drive_platform.h"

#include "demo/demo_environment.h"
#include "helper/client/machine_seams.h"
#include "utils/installed_keys.h"
#include "utils/keys.h"
#include "workflow/maker_identity.h"
#include "workflow/software_info.h"

#include <memory>

namespace ondrel::cli {

namespace {

InstalledPlatform install_machine()
{
    const std::string seams = helper::install_machine_seams();
    install_clock(std::make_shared<RealClock>());
    InstalledPlatform installed;
    installed.notes.push_back(seams);
    const KeysConfig config = load_keys();
    install_keys(config.keys);
    // Problems with the keys do not stop the install; they only become notes.
    for (const std::string& error : config.errors) {
        installed.notes.push_back("ERROR: " + error);
    }
    for (const std::string& warning : config.warnings) {
        installed.notes.push_back("WARNING: " + warning);
    }
    const LoadedMakerIdentity maker = load_maker_identity(MAKER_IDENTITY_FILE);
    init_software_info(maker.identity);
    if (!maker.problem.isEmpty()) {
        installed.notes.push_back("WARNING: maker identity not loaded: " + maker.problem.toStdString());
    }
    // finish stays empty here, and calling an empty std::function throws, so a caller must test it
    // first.
    return installed;
}

InstalledPlatform install_demo(const std::shared_ptr<Clock>& clock, emulator::DemoBayChoice bay)
{
    auto demo = std::make_shared<emulator::DemoEnvironment>(
        clock ? clock : std::make_shared<ScaledClock>(emulator::DEMO_CLOCK_FACTOR), bay);
    InstalledPlatform installed;
    for (const std::string& warning : demo->warnings()) {
        installed.notes.push_back("WARNING: " + warning);
    }
    // The lambda owns a share of the environment, so the emulated bay lives as long as a copy of
    // finish does.
    installed.finish = [demo] {
        std::vector<std::string> notes;
        if (const auto failure = demo->save_failure()) {
            notes.push_back("ERROR: " + *failure);
        }
        if (const auto problem = demo->shut_down()) {
            notes.push_back("ERROR: " + *problem);
        }
        return notes;
    };
    return installed;
}

DrivePlatform& platform_in_use()
{
    // Built on first use, so it does not depend on the order in which other statics are set up.
    static DrivePlatform platform = default_drive_platform();
    return platform;
}

}  // namespace

DrivePlatform default_drive_platform(std::shared_ptr<Clock> demo_clock)
{
    return {[demo_clock](const PlatformChoice& choice) {
        return choice.demo ? install_demo(demo_clock, choice.demo_bay) : install_machine();
    }};
}

const DrivePlatform& drive_platform()
{
    return platform_in_use();
}

void set_drive_platform(DrivePlatform platform)
{
    platform_in_use() = std::move(platform);
}

}  // namespace ondrel::cli
