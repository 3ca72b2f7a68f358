/*
 * Stands up a demonstration on emulated drives and puts it away again. The constructor installs
 * the clock, builds the bay, lays the saved drive states over it and only then installs the bay
 * and its keys for the program. Trouble with the state file or the packages becomes a warning;
 * ending the environment saves the states once.
 */
#include "emulator/demo_environment.h"

#include "emulator/demo_bay.h"
#include "emulator/demo_drive_states.h"
#include "emulator/demo_keys.h"
#include "emulator/demo_packages.h"
#include "utils/installed_keys.h"
#include "workflow/software_info.h"

#include <exception>
#include <utility>

namespace ondrel::emulator {

DemoEnvironment::DemoEnvironment(std::shared_ptr<Clock> clock)
    : states_file_(std::filesystem::absolute(DEMO_DRIVE_STATES_FILE))
{
    install_clock(std::move(clock));
    const Keys keys = demo_keys();
    bay_ = make_demo_bay(keys);
    if (const auto problem = restore_drive_states(states_file_, *bay_)) {
        warnings_.push_back(*problem);
    }
    bay_->install();
    install_keys(keys);
    try {
        packages_written_ = write_missing_demo_packages("fwb", *keys.fwb_key);
    } catch (const std::exception& error) {
        warnings_.push_back(std::string("cannot write the demo packages: ") + error.what());
    }
    init_software_info({QStringLiteral("Veltrane"),
                        QStringLiteral("Copyright (C) {year} Veltrane. Demonstration on emulated drives.")});
}

DemoEnvironment::~DemoEnvironment() { shut_down(); }

std::optional<std::string> DemoEnvironment::shut_down()
{
    if (shut_down_) return std::nullopt;
    // Set before the work, so that after a failed save the destructor does not try again.
    shut_down_ = true;
    try {
        power_cycle_drives(*bay_);
        save_drive_states(states_file_, *bay_);
    } catch (const std::exception& error) {
        return std::string("cannot keep the drive states: ") + error.what();
    }
    return std::nullopt;
}

}  // namespace ondrel::emulator
