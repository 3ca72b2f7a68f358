#pragma once
// A drive's record shown to people: nested objects as indented "key: value" lines, lists of
// records that share their keys as a table, other lists one item a line.

#include <nlohmann/json.hpp>

#include <ostream>

namespace ondrel::cli {

void print_readable(std::ostream& out, const nlohmann::ordered_json& value, int indent = 0);

}  // namespace ondrel::cli
