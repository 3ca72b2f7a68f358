#pragma once
// Where the journal-log job writes: "jfs-log/JFS-<date>" below the working directory, file
// names with a counter when the plain name is taken.

#include <filesystem>
#include <string>

namespace ondrel {

// The day's folder, created with its parents.
std::filesystem::path jfs_folder();
// "<stem>.txt", or "<stem>(1).txt", "<stem>(2).txt", ... : the first name not yet present.
std::filesystem::path first_free_name(const std::filesystem::path& folder, const std::string& stem);

}  // namespace ondrel
