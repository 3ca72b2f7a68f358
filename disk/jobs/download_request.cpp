#include "disk/jobs/download_request.h"

namespace ondrel {

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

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

namespace {

std::string text_option(const JobRequest& request, const char* name)
{
    const Value value = request.option(name);
    return value.is_text() ? value.as_text() : std::string();
}

}  // namespace

JobRequest DownloadRequest::to_request() const
{
    return JobRequest{
        mode.to_text(),
        {image, keep},
        Record{{"version", version}, {"loader_bin", loader_binary}, {"config", config}, {"fw_ver", fw_ver}}};
}

DownloadRequest DownloadRequest::from_request(const JobRequest& request)
{
    DownloadRequest download;
    download.mode = DownloadMode::from_text(request.command);
    download.image = request.arg(0).as_bytes();
    download.keep = request.args.size() > 1 && request.arg(1).as_bool();
    download.version = text_option(request, "version");
    download.config = text_option(request, "config");
    download.fw_ver = text_option(request, "fw_ver");
    const Value loader = request.option("loader_bin");
    download.loader_binary = loader.is_bytes() ? loader.as_bytes() : Bytes();
    return download;
}

}  // namespace ondrel
