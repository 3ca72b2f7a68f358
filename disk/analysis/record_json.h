#pragma once
// Record values as JSON, for readers of analysis archives: texts stay texts, integers become
// numbers (those beyond 64 bits their decimal text), True/False booleans, None null, lists and
// fixed sequences arrays, records objects with their keys in order (integer keys as decimal
// text) and byte arrays lower-case hex text. Floating-point numbers stay numbers; NaN and the
// infinities, which JSON cannot hold, become null.

#include "disk/record/value.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace ondrel {

nlohmann::ordered_json record_value_to_json(const Value& value);

// Parses a record text (literals only) and converts it; record_parse_error when it does not parse.
nlohmann::ordered_json record_text_to_json(std::string_view text);

}  // namespace ondrel
