/*
 * Renders error codes and exceptions as text, adding the drive's own answer where a CodedError
 * carries one.
 */
#include "disk/errors.h"

namespace ondrel {

std::string ErrorCode::text() const
{
    if (is_number()) {
        return std::to_string(std::get<long long>(value_));
    }
    return std::get<std::string>(value_);
}

std::string log_text(const std::exception& error)
{
    const std::string message = error.what();
    const auto* coded = dynamic_cast<const CodedError*>(&error);
    if (coded == nullptr || coded->detail().empty()) {
        return message;
    }
    // The closing parenthesis is taken off and set again after the detail; other messages get the
    // detail in parentheses of their own.
    if (!message.empty() && message.back() == ')') {
        return message.substr(0, message.size() - 1) + ", " + coded->detail() + ")";
    }
    return message + " (" + coded->detail() + ")";
}

}  // namespace ondrel
