#pragma once
// The pause of a relocation round, spent watching the kernel's device events: an NVMe controller
// or SCSI-generic node that appears is tried at once, so a restarted drive is found as soon as
// its node is back. Without events (the system view tells none, or the watch broke) the pause is
// slept through the clock as it is.

#include "disk/platform/device_events.h"

#include <functional>
#include <memory>
#include <string>

namespace ondrel {

class DriveReturnWatch {
public:
    // Why device events cannot be watched, for the job's log.
    using Note = std::function<void(const std::string& text)>;
    // Whether the drive is the one at `node` (and adopts it when it is).
    using Returned = std::function<bool(const std::string& node)>;

    // Opens the watch through the system view, so nothing that happens from now on is missed.
    explicit DriveReturnWatch(Note note);

    // Waits `pause` of the clock's time, or until a node that `returned` accepts appeared: true
    // then. Nodes of other drives, and removals, do not end the pause.
    bool wait(Milliseconds pause, const Returned& returned);

private:
    void stop_watching(const std::exception& error);

    Note note_;
    std::unique_ptr<DeviceEventWatch> watch_;
};

}  // namespace ondrel
