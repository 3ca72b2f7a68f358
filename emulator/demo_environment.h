#pragma once
// The demo: the emulated bay with its drives as the previous run left them, the demo keys, a
// fast clock, the demo's firmware packages and the demo maker's identity, installed in the
// working folder already entered. The window's demo and `ondrel-cli --demo` both stand on it.
//
// Ending the environment is what switching the computer off is to the drives: each powers up
// anew and starts what it holds, and their states go to DEMO_DRIVE_STATES_FILE for the next run.

#include "emulator/drive_bay.h"
#include "utils/clock.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::emulator {

// A minute of the procedures lasts three seconds.
inline constexpr double DEMO_CLOCK_FACTOR = 0.05;

class DemoEnvironment {
public:
    // Installs the seams; `clock` replaces the demo's fast clock (tests run on a virtual one).
    explicit DemoEnvironment(std::shared_ptr<Clock> clock = std::make_shared<ScaledClock>(DEMO_CLOCK_FACTOR));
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

private:
    std::shared_ptr<DriveBay> bay_;
    std::filesystem::path states_file_;
    std::vector<std::string> warnings_;
    std::vector<std::filesystem::path> packages_written_;
    bool shut_down_ = false;
};

}  // namespace ondrel::emulator
