#pragma once
// Where a drive stands in the work of this session, as the device tree shows it beside the
// drive's serial number and the status bar sums it up over all drives.

#include <QString>

#include <map>

class QColor;
class QIcon;

namespace ondrel {

enum class DriveState { ready, working, done, restart_needed, failed };

struct DriveStatus {
    DriveState state = DriveState::ready;
    int percent = 0;  // while working

    bool operator==(const DriveStatus& other) const { return state == other.state && percent == other.percent; }
};

// "ready", "42 %", "done", "restart needed", "failed".
QString status_text(const DriveStatus& status);
QColor status_colour(DriveState state);
QIcon status_icon(DriveState state);

// The drives that have been given work, summed up: "3 of 8 done", with ", 1 failed" and ", 1 needs
// a computer restart" when there are such; empty while no drive has been given work.
QString progress_summary(const std::map<QString, DriveStatus>& drives);

}  // namespace ondrel
