#pragma once
// Reading a JSON text from a stream buffer as parser events, for texts of hundreds of MiB. The
// library's own stream parser keeps every token twice while it reads it (the raw characters for
// its messages and the decoded value), each in a buffer that doubles as it grows, so a single
// 256 MiB string costs three times its size. This reader keeps a string once: it is decoded
// straight into the text that the events receive, and a long string is given room for all the
// text that may still come at once, so it is never copied as it grows.
//
// It takes what nlohmann::ordered_json::parse takes (RFC 8259, UTF-8 checked in strings, a
// leading byte order mark, no comments) and gives the same values: numbers are read by the
// library from their own characters. The one difference: the library takes a NUL byte outside a
// string for the end of the text and ignores what follows; this reader refuses it. A syntax error raises the library's
// parse_error (id 101) with the byte where the reader stopped; a number the library cannot hold raises its out_of_range
// (id 406), as do numbers written with more than a few thousand characters.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <streambuf>

namespace ondrel {

using JsonEvents = nlohmann::json_sax<nlohmann::ordered_json>;

// Reads one JSON value, then white space to the end of `input`, reporting it to `events`.
// `max_text_bytes` bounds how many bytes `input` may still hold (the size of the file it reads);
// a long string reserves its room from it. A text longer than that is still read whole, it only
// grows its strings as it goes. False when an event answered false, which stops the reading
// (events.parse_error is not called: errors are raised).
bool read_json_events(std::streambuf& input, std::size_t max_text_bytes, JsonEvents& events);

}  // namespace ondrel
