#pragma once
// A job request: the command text ("dnld -f -d", "info -b"), the positional arguments after it
// (byte strings, booleans, integers, texts) and the named options of "dnld".

#include "disk/record/value.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

struct JobRequest {
    std::string command;
    std::vector<Value> args;
    Record options;

    // The positional argument at `index`; a missing one fails the job with a clear message.
    const Value& arg(std::size_t index) const;
    // The named option, or None.
    Value option(const std::string& name) const;
};

// A request that lacks an argument its command needs.
class missing_argument_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace ondrel
