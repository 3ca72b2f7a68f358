#pragma once
// Parsing a JSON text into a document with the keys in their text order, for files that hold
// megabytes of text in single strings (firmware images in base64). Text read from a file goes
// through parse_bounded_json (utils/bounded_json.h), which checks it before it comes here.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string_view>

namespace ondrel {

// The document of `text`, exactly as nlohmann::ordered_json::parse(text) gives it (same values,
// key order, a repeated key's last value in its first place, the same kinds of exceptions), but read by the
// stream reader of utils/json_stream_reader.h, which decodes each string once into its place,
// and each object is laid out once, so no text of the document is copied twice. Unlike the
// library, a NUL byte outside a string is an error, not the end of the text, and the position of
// an error at an unexpected character may lie before the token the library would have read.
nlohmann::ordered_json parse_json_document(std::string_view text);

// A document nested deeper than the bound its reader set.
class json_too_deep : public std::runtime_error {
public:
    json_too_deep() : std::runtime_error("nested too deep") {}
};

// The same from a stream, read once from its start to its end, so that the text never needs to
// be held whole, and each string is held once (utils/json_stream_reader.h); json_too_deep when
// arrays and objects nest deeper than `max_depth` (checked as each opens, before it is built).
// `max_text_bytes` bounds what the stream may still hold, so that long strings take their room
// at once.
nlohmann::ordered_json parse_json_document(std::istream& input, std::size_t max_depth, std::size_t max_text_bytes);

}  // namespace ondrel
