#include "disk/errors.h"

namespace ondrel {

std::string ErrorCode::text() const
{
    if (is_number()) {
        return std::to_string(std::get<long long>(value_));
    }
    return std::get<std::string>(value_);
}

}  // namespace ondrel
