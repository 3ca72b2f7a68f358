#pragma once
// What makes a written file survive a power cut: its data flushed to the disk before it takes
// the target's name, and the folder flushed after the rename so the new name survives too.
// Temporary files are named after their target ("<name>.tmp" or "<name>.tmp-<pid>-<n>"); those
// left beside a target by a killed run are removed before the target is written again.

#include <filesystem>

namespace ondrel {

// fsync of an open file; std::system_error naming `path` when the disk refuses it.
void flush_file(int fd, const std::filesystem::path& path);

// fsync of the folder holding `path`, so a rename or a new file in it is on the disk.
void flush_folder_of(const std::filesystem::path& path);

// Whether `name` is the name of one of our temporary files for the target named `target_name`.
bool is_temporary_name_of(const std::string& name, const std::string& target_name);

// Removes the temporary files of `target` that a run killed while writing it left in its
// folder. Those of this process (which may still be in use by another thread) are kept.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace ondrel
