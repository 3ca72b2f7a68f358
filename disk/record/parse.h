#pragma once
// Reading record text back into values. Only literals are accepted, never anything that would
// have to be evaluated: texts ('...' or "..."), byte arrays (b'...' or bytearray(b'...')),
// integers of any size, floating-point numbers (also inf, -inf and nan), True, False, None,
// lists, tuples, parenthesised values and records with text or integer keys. A sign may precede
// a number; whitespace may separate tokens; lists, tuples and records may end with a comma.
//
// Texts take the escapes \\ \' \" \a \b \f \n \r \t \v, octal \o to \ooo, \xhh, \uhhhh and
// \Uhhhhhhhh; byte arrays the same without \u and \U and with octal values up to \377.
// A text never holds a surrogate: an escaped surrogate, like any ill-formed UTF-8 inside a
// text, becomes U+FFFD. A key that appears twice keeps its first position and its last value.
//
// Malformed input raises record_parse_error (disk/record/record_errors.h).

#include "disk/record/record_errors.h"
#include "disk/record/value.h"

#include <cstddef>
#include <string_view>

namespace ondrel {

struct RecordTextLimits {
    // Lists, tuples, records and parentheses nested deeper than this are refused.
    std::size_t max_depth = 200;
    // Longer texts are refused before reading; bounds the memory a parse may take.
    std::size_t max_length = 16 * 1024 * 1024;
};

Value parse_record_text(std::string_view text, const RecordTextLimits& limits = {});
// As parse_record_text, and the text must hold a record.
Record parse_record(std::string_view text, const RecordTextLimits& limits = {});

}  // namespace ondrel
