#include "utils/json_text.h"

namespace ondrel {

namespace {

constexpr bool ascii_only = true;
constexpr int compact = -1;

}  // namespace

std::string json_string(std::string_view text)
{
    return nlohmann::ordered_json(std::string(text))
        .dump(compact, ' ', ascii_only, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_string_body(std::string_view text)
{
    std::string literal = json_string(text);
    return literal.substr(1, literal.size() - 2);
}

std::string json_record_text(const nlohmann::ordered_json& record)
{
    return record.dump(compact, ' ', ascii_only, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ondrel
