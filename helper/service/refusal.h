#pragma once
// A request the helper will not carry out, with the bus error it answers with.

#include <stdexcept>
#include <string>

namespace ondrel::helper {

class Refusal : public std::runtime_error {
public:
    Refusal(const char* name, const std::string& text) : std::runtime_error(text), name_(name) {}
    const char* name() const { return name_; }

private:
    const char* name_;
};

}  // namespace ondrel::helper
