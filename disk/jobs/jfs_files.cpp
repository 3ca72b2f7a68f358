#include "disk/jobs/jfs_files.h"

#include "utils/local_date.h"
#include "utils/safe_file_name.h"

namespace ondrel {

std::filesystem::path jfs_folder()
{
    const std::filesystem::path folder = std::filesystem::path("jfs-log") / ("JFS-" + today_text());
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path first_free_name(const std::filesystem::path& folder, const std::string& stem)
{
    std::filesystem::path candidate = folder / safe_file_name(stem + ".txt");
    for (int counter = 1; std::filesystem::exists(candidate); ++counter) {
        candidate = folder / safe_file_name(stem + "(" + std::to_string(counter) + ").txt");
    }
    return candidate;
}

}  // namespace ondrel
