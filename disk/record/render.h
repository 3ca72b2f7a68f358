#pragma once
// Record text: the literal rendering of a value, as workers send their records.
//
//     render_record_text(Record{{"status", "running"}, {"progress", 99}})
//         == "{'status': 'running', 'progress': 99}"
//
// A text that is not valid UTF-8 is shown with each ill-formed sequence replaced by U+FFFD.

#include "disk/record/value.h"

#include <string>
#include <string_view>

namespace ondrel {

std::string render_record_text(const Value& value);
std::string render_record_text(const Record& record);

// Append the rendering to `out`.
void append_record_text(std::string& out, const Value& value);
void append_record_text(std::string& out, const Record& record);
// A single quoted text ('...' or "...").
void append_quoted_text(std::string& out, std::string_view text);
// A byte array: bytearray(b'...').
void append_byte_array(std::string& out, const Bytes& bytes);

}  // namespace ondrel
