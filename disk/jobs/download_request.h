#pragma once
// The download job's command text, typed: "dnld", then "-f" for an incompatible image (the
// drive's data is lost) and "-d" for an image of another configuration than the drive's. The
// text stays the wire between the upgrade flow, which builds it, and the worker, which reads it.

#include "disk/jobs/job_request.h"
#include "disk/record/value.h"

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

// A download request: the mode, the image, and what the upgrade checks afterwards.
struct DownloadRequest {
    DownloadMode mode;
    Bytes image;
    bool keep = false;    // keep the drive's data (and its bad blocks) through a format
    std::string version;  // the product version to write and check; empty: none
    std::string config;   // the configuration the drive must then report
    std::string fw_ver;   // the firmware version the drive must then report
    Bytes loader_binary;  // a loader image to write first; empty: none

    JobRequest to_request() const&;
    JobRequest to_request() &&;
    // A missing image fails as JobRequest::arg does.
    static DownloadRequest from_request(const JobRequest& request);
};

}  // namespace ondrel
