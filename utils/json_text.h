#pragma once
// JSON text as the sealed files hold it: pure ASCII, every non-ASCII character as a \u escape.
// Bytes that are not valid UTF-8 become U+FFFD rather than failing the write.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ondrel {

// The escaped inside of the JSON string literal of `text`, without the enclosing quotes. Escaping
// works character by character, so the inside for a text is the insides of its pieces joined,
// as long as no piece splits a UTF-8 sequence.
std::string json_string_body(std::string_view text);

// The JSON string literal of `text`, quotes included.
std::string json_string(std::string_view text);

// The compact JSON text of a record.
std::string json_record_text(const nlohmann::ordered_json& record);

}  // namespace ondrel
