/*
 * Spends a pause waiting for device events and ends it early when the caller's callback accepts a
 * newly added node. The constructor opens the watch; wait() then charges the time until each event
 * against the pause. Once the watch fails it is dropped, and what is left of the pause is slept
 * instead.
 */
#include "disk/jobs/drive_return_watch.h"

#include "disk/jobs/job_status.h"
#include "disk/platform/system_view.h"
#include "utils/cancellation.h"

#include <algorithm>

namespace ondrel {

namespace {

// A node of the kind a drive comes back as, appearing.
bool is_node_added(const DeviceEvent& event)
{
    return event.action == "add" && (event.subsystem == "nvme" || event.subsystem == "scsi_generic") &&
           !event.devname.empty();
}

Milliseconds since(std::chrono::system_clock::time_point started)
{
    // The system clock can be set back during a wait; the floor of zero keeps that from
    // lengthening the pause.
    return std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(clock().now() - started));
}

}  // namespace

DriveReturnWatch::DriveReturnWatch(Note note) : note_(std::move(note))
{
    try {
        watch_ = system_view()->watch_device_events();
    } catch (const std::exception& error) {
        stop_watching(error);
    }
}

bool DriveReturnWatch::wait(Milliseconds pause, const Returned& returned)
{
    Milliseconds left = pause;
    while (watch_ && left > Milliseconds(0)) {
        const auto started = clock().now();
        std::optional<DeviceEvent> event;
        try {
            event = watch_->next_event(left);
        } catch (const operation_cancelled&) {
            // Cancellation must reach the caller and not count as a broken watch.
            throw;
        } catch (const std::exception& error) {
            stop_watching(error);
            break;
        }
        if (!event) {
            return false;  // the whole pause passed without an event
        }
        // With 5000 ms left and an event after 1200 ms, the next round waits at most 3800 ms.
        left -= std::min(left, since(started));
        if (is_node_added(*event) && returned(event->node())) {
            return true;
        }
    }
    if (left > Milliseconds(0)) {
        sleep_for(left);
    }
    return false;
}

void DriveReturnWatch::stop_watching(const std::exception& error)
{
    watch_.reset();
    if (note_) {
        note_("Device events cannot be watched (" + describe_error(error) +
              "); the drive is looked for in rounds only");
    }
}

}  // namespace ondrel
