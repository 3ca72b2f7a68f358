#pragma once
// The demo: the emulated bay with its drives as the previous run left them, the demo keys, a
// fast clock, the demo's firmware packages and the demo maker's identity, installed in the
// working folder already entered. The window's demo and `ondrel-cli --demo` both stand on it.
//
// Ending the environment is what switching the computer off is to the drives: each powers up
// anew and starts what it holds, and their states go to the bay's drive states file
// (DEMO_DRIVE_STATES_FILE, or LARGE_BAY_DRIVE_STATES_FILE for the large bay) for the next run.
// The states are saved after every firmware change too (whenever a drive leaves the bus, powers
// up again with other firmware than was kept, or ends a command that changed what it keeps, as a
// product version written), so a run that is killed keeps what the drives received: a drive that waits for the computer
// to be switched off starts its new firmware then, so it is kept as it will start.

#include "demo/demo_bay_choice.h"
#include "emulator/drive_bay.h"
#include "utils/clock.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::emulator {

// A minute of the procedures lasts three seconds.
inline constexpr double DEMO_CLOCK_FACTOR = 0.05;

class DemoEnvironment {
public:
    // Installs the seams with the chosen bay; `clock` replaces the demo's fast clock (tests run on
    // a virtual one).
    explicit DemoEnvironment(std::shared_ptr<Clock> clock = std::make_shared<ScaledClock>(DEMO_CLOCK_FACTOR),
                             DemoBayChoice bay = DemoBayChoice::bench);
    // Keeps the drive states unless shut_down() has done so already.
    ~DemoEnvironment();
    DemoEnvironment(const DemoEnvironment&) = delete;
    DemoEnvironment& operator=(const DemoEnvironment&) = delete;

    // Problems met while installing (a state file that could not be used, packages that could not
    // be written), for the caller to show or log; never a key.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The package files written because they were missing.
    const std::vector<std::filesystem::path>& packages_written() const { return packages_written_; }
    DriveBay& bay() { return *bay_; }

    // Switches the computer off: power-cycles the drives and saves their states. Answers why the
    // states could not be kept, if they could not; later calls do nothing.
    std::optional<std::string> shut_down();
    // Why a save of the states during the run failed (the first failure), if one did.
    std::optional<std::string> save_failure() const;
    // Told of each failed save during the run, on the thread of the drive that changed.
    using SaveFailureListener = std::function<void(const std::string& failure)>;
    void set_save_failure_listener(SaveFailureListener listener);

private:
    void remember_states();
    void on_drive_event(VirtualDrive& drive, DriveBay::DriveEvent event);
    void save_states();

    std::shared_ptr<DriveBay> bay_;
    std::filesystem::path states_file_;
    std::vector<std::string> warnings_;
    std::vector<std::filesystem::path> packages_written_;
    bool shut_down_ = false;
    // The state of each drive as last kept; touched only with the bay's lock held.
    std::map<std::string, FirmwareState> kept_;
    mutable std::mutex save_mutex_;
    std::optional<std::string> save_failure_;
    SaveFailureListener save_failure_listener_;
};

}  // namespace ondrel::emulator
