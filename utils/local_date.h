#pragma once
// The local calendar date as the tool writes it in folder names: YYYY-MM-DD.

#include <chrono>
#include <string>

namespace ondrel {

std::string local_date_text(std::chrono::system_clock::time_point when);

// The date of "now" on the process-wide clock.
std::string today_text();

}  // namespace ondrel
