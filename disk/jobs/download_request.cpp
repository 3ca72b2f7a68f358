/*
 * Turns a typed download request into the generic job request and back. The mode travels as
 * command text, the image and the keep flag as positional arguments, and the remaining fields as
 * named options. Both directions must agree on those positions and option names, because only the
 * repeated literals tie them together.
 */
#include "disk/jobs/download_request.h"

#include <utility>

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
    // The pair must stand together in this order: "dnld -f -d" sets both flags, while "dnld -d -f"
    // sets only incompatible, because the second test is closed once "-f" was found.
    mode.different_config = contains(command, "-f -d") || (!mode.incompatible && contains(command, "-d"));
    return mode;
}

namespace {

std::string text_option(const JobRequest& request, const char* name)
{
    const Value value = request.option(name);
    // A value of another type reads as empty text instead of failing the request.
    return value.is_text() ? value.as_text() : std::string();
}

}  // namespace

JobRequest DownloadRequest::to_request() const&
{
    return DownloadRequest(*this).to_request();
}

// The images move into the request: an image of a few megabytes is not copied again on the
// thread that hands the job over (a list of values in braces would copy each of them).
JobRequest DownloadRequest::to_request() &&
{
    JobRequest request{mode.to_text(), {}, {}};
    request.args.reserve(2);
    request.args.emplace_back(std::move(image));
    request.args.emplace_back(keep);
    request.options.reserve(4);
    request.options.set("version", version);
    request.options.set("loader_bin", std::move(loader_binary));
    request.options.set("config", config);
    request.options.set("fw_ver", fw_ver);
    return request;
}

DownloadRequest DownloadRequest::from_request(const JobRequest& request)
{
    DownloadRequest download;
    download.mode = DownloadMode::from_text(request.command);
    download.image = request.arg(0).as_bytes();
    // A request that carries only the image reads as keep = false.
    download.keep = request.args.size() > 1 && request.arg(1).as_bool();
    download.version = text_option(request, "version");
    download.config = text_option(request, "config");
    download.fw_ver = text_option(request, "fw_ver");
    const Value loader = request.option("loader_bin");
    download.loader_binary = loader.is_bytes() ? loader.as_bytes() : Bytes();
    return download;
}

}  // namespace ondrel
