#include "disk/jobs/job_requests.h"

#include <stdexcept>

namespace ondrel {

namespace {
const char* const INFO = "info";
const char* const BASIC_FLAG = "-b";
const char* const JFS = "jfs";
const char* const MODEL_NAME = "set.model-name";
}  // namespace

std::string InfoRequest::to_text() const
{
    return basic ? std::string(INFO) + " " + BASIC_FLAG : std::string(INFO);
}

InfoRequest InfoRequest::from_text(const std::string& command)
{
    return InfoRequest{command.find(BASIC_FLAG) != std::string::npos};
}

JobRequest JfsRequest::to_request() const
{
    return JobRequest{JFS, {index, start, length, translate, save}, {}};
}

JfsRequest JfsRequest::from_request(const JobRequest& request)
{
    JfsRequest jfs{static_cast<int>(request.arg(0).as_int()), request.arg(1).as_int(), request.arg(2).as_int(),
                   request.arg(3).as_bool(), request.arg(4).as_bool()};
    if (jfs.index < 0 || jfs.index > 2) {
        throw std::invalid_argument("journal log index " + std::to_string(jfs.index) + " is not 0, 1 or 2");
    }
    return jfs;
}

JobRequest ModelNameRequest::to_request() const
{
    return JobRequest{MODEL_NAME, {model, serial, version}, {}};
}

ModelNameRequest ModelNameRequest::from_request(const JobRequest& request)
{
    ModelNameRequest texts{request.arg(0).as_text(), request.arg(1).as_text(), std::string()};
    if (request.args.size() == 3) {
        texts.version = request.arg(2).as_text();
    }
    return texts;
}

}  // namespace ondrel
