#pragma once
// The download job's command text, typed: "dnld", then "-f" for an incompatible image (the
// drive's data is lost) and "-d" for an image of another configuration than the drive's. The
// text stays the wire between the upgrade flow, which builds it, and the worker, which reads it.

#include <string>

namespace ondrel {

struct DownloadMode {
    bool incompatible = false;
    bool different_config = false;

    // "dnld", "dnld -d", "dnld -f" or "dnld -f -d".
    std::string to_text() const;
    // The mode a command text asks for, read as the worker always has: "-f" anywhere makes the
    // image incompatible, "-f -d" (or "-d" without "-f") makes it of another configuration.
    static DownloadMode from_text(const std::string& command);

    bool operator==(const DownloadMode& other) const
    {
        return incompatible == other.incompatible && different_config == other.different_config;
    }
};

}  // namespace ondrel
