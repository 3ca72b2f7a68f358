/*
 * Makes path arguments absolute by text alone; symbolic links stay unresolved.
 */
#include "cli/caller_path.h"

#include <filesystem>

namespace ondrel::cli {

std::string from_caller_folder(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace ondrel::cli
