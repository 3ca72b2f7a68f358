#pragma once
// The errors of record values and record text.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ondrel {

// A value was read as a kind it does not have, or a record lacks the entry asked for.
class record_access_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record text is malformed; `position` is the byte offset where reading stopped.
class record_parse_error : public std::runtime_error {
public:
    record_parse_error(const std::string& reason, std::size_t position)
        : std::runtime_error("Malformed record text at offset " + std::to_string(position) + ": " + reason),
          reason_(reason), position_(position)
    {}
    const std::string& reason() const { return reason_; }
    std::size_t position() const { return position_; }

private:
    std::string reason_;
    std::size_t position_;
};

}  // namespace ondrel
