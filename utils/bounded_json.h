#pragma once
// The one way a JSON text from a file becomes a document: its nesting depth is checked before it
// is parsed (whatever works on a document later, printing and copying included, recurses once
// per level), and every parser failure becomes a file_read_error that names the file and says
// what is wrong without quoting the text, which may be key material.

#include "utils/bounded_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace ondrel {

// The deepest nesting of arrays and objects a document may have, as for record texts.
inline constexpr std::size_t max_json_depth = 200;

// A text that is not JSON at all, as opposed to JSON the reader does not take (too deep, a
// number out of range). A sealed file that opens to such a text was opened with the wrong key.
class json_syntax_error : public file_read_error {
public:
    using file_read_error::file_read_error;
};

// The document of `text`, which was read from `source` (named in errors): keys in their text
// order, nested at most max_json_depth levels. file_read_error (json_syntax_error for a text that
// is not JSON) on anything else.
nlohmann::ordered_json parse_bounded_json(std::string_view text, const std::string& source);

// The same for a text read from `input` as a stream (the text is never held whole), which holds
// at most `max_text_bytes` bytes still to read; the nesting is checked as the document is built.
nlohmann::ordered_json parse_bounded_json(std::istream& input, const std::string& source, std::size_t max_text_bytes);

// The document of the regular file at `path`, which may hold at most `max_bytes` bytes;
// file_read_error when it cannot be read or parsed.
nlohmann::ordered_json read_json_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace ondrel
