/*
 * Turns a JSON tree into record values by recursion, one call for each element, with objects
 * keeping the order of their keys.
 */
#include "upgrade/json_record.h"

namespace ondrel {

Value json_to_value(const nlohmann::ordered_json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::object: {
        Record record;
        for (const auto& [key, value] : json.items()) {
            record.set(key, json_to_value(value));
        }
        return record;
    }
    case nlohmann::json::value_t::array: {
        Items items;
        items.reserve(json.size());
        for (const auto& value : json) {
            items.push_back(json_to_value(value));
        }
        return Value::list(std::move(items));
    }
    case nlohmann::json::value_t::string:
        return json.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return json.get<std::int64_t>();
    // Kept apart from signed integers so that numbers above the int64 maximum keep their value.
    case nlohmann::json::value_t::number_unsigned:
        return json.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
        return json.get<double>();
    // Takes null, and also the library's binary and discarded kinds, which have no counterpart
    // here.
    default:
        return Value::none();
    }
}

}  // namespace ondrel
