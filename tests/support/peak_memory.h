#pragma once
// The process's peak resident memory, to show that a reader never allocated what a hostile
// drive asked for.

#include <sys/resource.h>

#include <cstddef>

inline std::size_t peak_resident_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}
