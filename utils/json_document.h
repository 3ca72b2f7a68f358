#pragma once
// Parsing a JSON text into a document with the keys in their text order, for files that hold
// megabytes of text in single strings (firmware images in base64). Text read from a file goes
// through parse_bounded_json (utils/bounded_json.h), which checks it before it comes here.

#include <nlohmann/json.hpp>

#include <string_view>

namespace ondrel {

// The document of `text`, exactly as nlohmann::ordered_json::parse(text) gives it (same values,
// key order, a repeated key's last value in its first place, same exceptions), but each string
// is taken over from the parser rather than copied, and each object is laid out once, so no
// text of the document is ever copied.
nlohmann::ordered_json parse_json_document(std::string_view text);

}  // namespace ondrel
