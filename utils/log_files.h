#pragma once
// Where the diagnostic logs go: "log"/"LOG-" + date below the base folder, one file per owner.

#include <chrono>
#include <filesystem>
#include <string>

namespace ondrel {

inline constexpr const char* main_log_file_name = "MAIN.DEBUG";

// "UPGRADE-" + serial number + ".DEBUG", the serial number made safe for a file name.
std::string upgrade_log_file_name(const std::string& serial_number);
// "ANALYZE-" + serial number + ".DEBUG", the serial number made safe for a file name.
std::string analyze_log_file_name(const std::string& serial_number);

// base/"log"/"LOG-YYYY-MM-DD" for the local date of `when`; an empty base means the working folder.
std::filesystem::path log_folder(const std::filesystem::path& base, std::chrono::system_clock::time_point when);

}  // namespace ondrel
