#pragma once
// JSON values of packages as record values, to show them in logs as record text.

#include "disk/record/value.h"

#include <nlohmann/json.hpp>

namespace ondrel {

// Objects become records, arrays lists, strings texts, booleans, integers and floating-point
// numbers themselves, null None.
Value json_to_value(const nlohmann::ordered_json& json);

}  // namespace ondrel
