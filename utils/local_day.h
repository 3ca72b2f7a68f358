#pragma once
// One local calendar day: its date as the tool writes it in folder names and the span of time it
// covers, so a writer that names a folder after the day can tell whether a moment still falls on
// the same day without converting it to local time again.

#include <chrono>
#include <string>

namespace ondrel {

struct LocalDay {
    std::string date;  // YYYY-MM-DD
    std::chrono::system_clock::time_point begins;
    std::chrono::system_clock::time_point ends;  // the next day's beginning

    bool contains(std::chrono::system_clock::time_point when) const { return begins <= when && when < ends; }
};

// The local day `when` falls on (in the time zone of the process).
LocalDay local_day_of(std::chrono::system_clock::time_point when);

}  // namespace ondrel
