#include "disk/jobs/job_request.h"

namespace ondrel {

const Value& JobRequest::arg(std::size_t index) const
{
    if (index >= args.size()) {
        throw missing_argument_error("\"" + command + "\" needs argument " + std::to_string(index + 1) + " but got " +
                                     std::to_string(args.size()));
    }
    return args[index];
}

Value JobRequest::option(const std::string& name) const
{
    const Value* value = options.find(name);
    return value == nullptr ? Value() : *value;
}

}  // namespace ondrel
