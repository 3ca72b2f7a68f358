#include "utils/json_text.h"

namespace ondrel {

namespace {

constexpr bool ascii_only = true;
constexpr int compact = -1;

// Printable ASCII other than the quote and the backslash stands for itself in a JSON string.
bool needs_no_escape(std::string_view text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string json_string(std::string_view text)
{
    return nlohmann::ordered_json(std::string(text))
        .dump(compact, ' ', ascii_only, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_string_body(std::string_view text)
{
    if (needs_no_escape(text)) {
        return std::string(text);
    }
    std::string literal = json_string(text);
    return literal.substr(1, literal.size() - 2);
}

std::string json_record_text(const nlohmann::ordered_json& record)
{
    return record.dump(compact, ' ', ascii_only, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ondrel
