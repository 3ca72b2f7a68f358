/*
 * Turns a moment into its local YYYY-MM-DD text, with today_text taking that moment from the
 * shared clock.
 */
#include "utils/local_date.h"

#include "utils/clock.h"

#include <cstdio>
#include <ctime>

namespace ondrel {

std::string local_date_text(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // tm_year 125 and tm_mon 0 print as "2025-01".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string today_text()
{
    return local_date_text(clock().now());
}

}  // namespace ondrel
