#include "utils/local_day.h"

#include "utils/local_date.h"

#include <ctime>

namespace ondrel {

namespace {

// The first moment of the local day `days_later` days after the day of `local` (mktime settles
// daylight saving time and a midnight the clocks skip).
std::chrono::system_clock::time_point day_start(std::tm local, int days_later)
{
    local.tm_mday += days_later;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace

LocalDay local_day_of(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDay day{local_date_text(when), day_start(local, 0), day_start(local, 1)};
    if (!day.contains(when)) {
        // A moment the day's bounds in whole seconds do not cover (a time zone that cannot be
        // settled): a span of just this moment, so the next one is converted again.
        day.begins = when;
        day.ends = when + std::chrono::system_clock::duration(1);
    }
    return day;
}

}  // namespace ondrel
