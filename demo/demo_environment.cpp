/*
 * Sets up the demo and keeps its drive states on disk for as long as it runs. The constructor
 * builds the bay, restores the saved states, records them as the baseline and only then listens
 * for drive events. Each event compares the drive with that baseline and saves the whole bay if
 * something changed. Shutting down power-cycles the drives and saves once more, either by an
 * explicit call or from the destructor.
 */
#include "demo/demo_environment.h"

#include "demo/demo_bay.h"
#include "demo/demo_drive_states.h"
#include "demo/demo_keys.h"
#include "demo/demo_packages.h"
#include "demo/demo_signer.h"
#include "upgrade/package_signature.h"
#include "utils/installed_keys.h"
#include "workflow/software_info.h"

#include <exception>
#include <utility>

namespace ondrel::emulator {

// The states path is made absolute at the start, so a later change of the working directory does
// not move the file.
DemoEnvironment::DemoEnvironment(std::shared_ptr<Clock> clock, DemoBayChoice bay)
    : states_file_(std::filesystem::absolute(demo_drive_states_file(bay)))
{
    install_clock(std::move(clock));
    const Keys keys = demo_keys();
    bay_ = make_chosen_demo_bay(bay, keys);
    if (const auto problem = restore_drive_states(states_file_, *bay_)) {
        warnings_.push_back(*problem);
    }
    // Fills the baseline before events can arrive; without it, a drive's first event would look
    // like a change.
    remember_states();
    bay_->set_drive_event_listener(
        [this](VirtualDrive& drive, DriveBay::DriveEvent event) { on_drive_event(drive, event); });
    bay_->install();
    install_keys(keys);
    try {
        packages_written_ = write_missing_demo_packages("fwb", *keys.fwb_key);
        sign_demo_packages("fwb/demo", SIGNERS_FOLDER);
    } catch (const std::exception& error) {
        // The demo goes on without the packages; the caller learns of it through warnings().
        warnings_.push_back(std::string("cannot write the demo packages: ") + error.what());
    }
    init_software_info({QStringLiteral("Veltrane"),
                        QStringLiteral("Copyright (C) {year} Veltrane. Demonstration on emulated drives.")});
}

DemoEnvironment::~DemoEnvironment()
{
    shut_down();
    bay_->set_drive_event_listener(nullptr);
}

void DemoEnvironment::remember_states()
{
    bay_->for_each_drive([this](VirtualDrive& drive) {
        if (const auto state = drive.firmware_state()) {
            kept_[drive.serial()] = *state;
        }
    });
}

void DemoEnvironment::on_drive_event(VirtualDrive& drive, DriveBay::DriveEvent event)
{
    if (event == DriveBay::DriveEvent::left_bus && drive.away_rounds < 0) {
        // It stays off the bus until the computer is switched off, and starts what it now holds
        // then: that is what must survive a run that ends without a shut-down.
        drive.power_up();
    }
    const auto state = drive.firmware_state();
    if (!state || *state == kept_[drive.serial()]) {
        return;  // re-enumerated as it was: nothing new to keep
    }
    // The baseline moves on even if the save fails. Each save writes the whole bay, so the next
    // one that succeeds includes this change.
    kept_[drive.serial()] = *state;
    save_states();
}

void DemoEnvironment::save_states()
{
    try {
        save_drive_states(states_file_, *bay_);
    } catch (const std::exception& error) {
        const std::string failure = std::string("cannot keep the drive states: ") + error.what();
        SaveFailureListener listener;
        {
            const std::lock_guard<std::mutex> lock(save_mutex_);
            if (!save_failure_) {
                save_failure_ = failure;
            }
            // Copied under the lock but called after it is released, so a listener may call
            // save_failure() or replace itself without a deadlock.
            listener = save_failure_listener_;
        }
        if (listener) {
            listener(failure);
        }
    }
}

void DemoEnvironment::set_save_failure_listener(SaveFailureListener listener)
{
    const std::lock_guard<std::mutex> lock(save_mutex_);
    save_failure_listener_ = std::move(listener);
}

std::optional<std::string> DemoEnvironment::save_failure() const
{
    const std::lock_guard<std::mutex> lock(save_mutex_);
    return save_failure_;
}

std::optional<std::string> DemoEnvironment::shut_down()
{
    if (shut_down_)
        return std::nullopt;
    // Set before the attempt, so the destructor does not repeat a shut-down that failed; only the
    // first call returns the reason.
    shut_down_ = true;
    try {
        power_cycle_drives(*bay_);
        save_drive_states(states_file_, *bay_);
    } catch (const std::exception& error) {
        return std::string("cannot keep the drive states: ") + error.what();
    }
    return std::nullopt;  // whatever failed before, the states the drives hold now are kept
}

}  // namespace ondrel::emulator
