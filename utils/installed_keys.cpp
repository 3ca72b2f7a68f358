/*
 * Keeps one process-wide set of keys behind a mutex, handing out copies so that callers use theirs
 * without holding the lock.
 */
#include "utils/installed_keys.h"

#include <mutex>

namespace ondrel {

namespace {
std::mutex& keys_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Keys& keys_slot()
{
    static Keys keys;
    return keys;
}
}  // namespace

void install_keys(const Keys& keys)
{
    std::lock_guard<std::mutex> lock(keys_mutex());
    keys_slot() = keys;
}

Keys installed_keys()
{
    std::lock_guard<std::mutex> lock(keys_mutex());
    return keys_slot();
}

}  // namespace ondrel
