/*
 * Puts log names and dated folder paths together without touching the disk.
 */
#include "utils/log_files.h"

#include "utils/local_date.h"
#include "utils/safe_file_name.h"

namespace ondrel {

std::string upgrade_log_file_name(const std::string& serial_number)
{
    // The whole name is passed, so the length cap counts the prefix too and still keeps ".DEBUG".
    return safe_file_name("UPGRADE-" + serial_number + ".DEBUG");
}

std::string analyze_log_file_name(const std::string& serial_number)
{
    return safe_file_name("ANALYZE-" + serial_number + ".DEBUG");
}

std::filesystem::path log_folder(const std::filesystem::path& base, std::chrono::system_clock::time_point when)
{
    return base / "log" / ("LOG-" + local_date_text(when));
}

}  // namespace ondrel
