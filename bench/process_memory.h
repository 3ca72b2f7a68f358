#pragma once
// The process's resident memory as the kernel reports it in /proc/self/status, for the
// benchmarks that measure peak memory.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

// A "<field> <n> kB" value of /proc/self/status in bytes ("VmRSS:", "VmHWM:"), 0 when absent.
inline std::size_t status_bytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            std::istringstream fields(line.substr(field.size()));
            std::size_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Peak resident memory since the last reset_peak.
inline std::size_t peak_resident()
{
    return status_bytes("VmHWM:");
}
inline std::size_t current_resident()
{
    return status_bytes("VmRSS:");
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
inline void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
