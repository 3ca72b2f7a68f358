#include "utils/bounded_json.h"

#include "utils/json_document.h"

namespace ondrel {

namespace {

// Throws when arrays and objects outside strings nest deeper than max_json_depth. Only counts
// brackets, so it runs on any text; the parser judges everything else.
void check_depth(std::string_view text, const std::string& source)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                ++at;  // the escaped character cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_depth) {
                throw file_read_error(source, "nested deeper than " + std::to_string(max_json_depth) +
                                                  " levels (at byte " + std::to_string(at) + ")");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// What the parser says went wrong, from "syntax error" on and without its "last read: '...'",
// which quotes the text.
std::string syntax_description(const nlohmann::json::parse_error& error)
{
    const std::string message = error.what();
    const std::size_t begin = message.find("syntax error");
    if (begin == std::string::npos) {
        return "error at byte " + std::to_string(error.byte);
    }
    const std::size_t end = message.find("; last read:", begin);
    return "error at byte " + std::to_string(error.byte) + ": " + message.substr(begin, end - begin);
}

// Runs `parse` and turns what the parser throws into file_read_error naming `source`.
template <typename Parse>
nlohmann::ordered_json parsed_or_read_error(const std::string& source, const Parse& parse)
{
    try {
        return parse();
    } catch (const json_too_deep&) {
        throw file_read_error(source, "nested deeper than " + std::to_string(max_json_depth) + " levels");
    } catch (const nlohmann::json::parse_error& error) {
        throw json_syntax_error(source, "not JSON (" + syntax_description(error) + ")");
    } catch (const nlohmann::json::out_of_range&) {
        // The library's message quotes the number.
        throw file_read_error(source, "a number out of range");
    } catch (const nlohmann::json::exception& error) {
        throw file_read_error(source, "not readable as JSON (error " + std::to_string(error.id) + ")");
    }
}

}  // namespace

nlohmann::ordered_json parse_bounded_json(std::string_view text, const std::string& source)
{
    check_depth(text, source);
    return parsed_or_read_error(source, [text] { return parse_json_document(text); });
}

nlohmann::ordered_json parse_bounded_json(std::istream& input, const std::string& source, std::size_t max_text_bytes)
{
    return parsed_or_read_error(source, [&] { return parse_json_document(input, max_json_depth, max_text_bytes); });
}

nlohmann::ordered_json read_json_file(const std::filesystem::path& path, std::size_t max_bytes)
{
    const Bytes content = read_bounded_file(path, max_bytes);
    return parse_bounded_json({reinterpret_cast<const char*>(content.data()), content.size()}, path.string());
}

}  // namespace ondrel
