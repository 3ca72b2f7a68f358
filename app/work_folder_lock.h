#pragma once
// The window's program works in a folder only while no other process does (the lock of
// utils/folder_lock.h, as ondrel-cli takes it).

#include "utils/folder_lock.h"

#include <optional>

namespace ondrel {

// Takes the lock of the current folder into `lock`. When that fails (another process works in
// the folder, or the lock file cannot be made), says why on stderr and, with `tell_in_a_box`, in
// a message box too, and answers false.
bool lock_work_folder(std::optional<FolderLock>& lock, bool tell_in_a_box);

}  // namespace ondrel
