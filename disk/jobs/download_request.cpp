#include "disk/jobs/download_request.h"

namespace ondrel {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string DownloadMode::to_text() const
{
    std::string text = "dnld";
    if (incompatible) {
        text += " -f";
    }
    if (different_config) {
        text += " -d";
    }
    return text;
}

DownloadMode DownloadMode::from_text(const std::string& command)
{
    DownloadMode mode;
    mode.incompatible = contains(command, "-f");
    mode.different_config = contains(command, "-f -d") || (!mode.incompatible && contains(command, "-d"));
    return mode;
}

}  // namespace ondrel
