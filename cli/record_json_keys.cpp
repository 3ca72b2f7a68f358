/*
 * Rebuilds a JSON record recursively, with new keys and otherwise the same values, apart from
 * bracketed temperature readings, which turn into two numbers. Each label passes through
 * snake_case_key, then through a temperature check that may split or rename the entry, and enters
 * the new object by way of put, which settles clashes. Entries keep their order because the JSON
 * type is the ordered one.
 */
#include "cli/record_json_keys.h"

#include <cctype>
#include <optional>
#include <regex>
#include <utility>

namespace ondrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// A key naming a temperature reading, not a time spent at one nor a base or limit setting.
bool names_temperature(const std::string& key)
{
    const auto has = [&key](const char* word) { return key.find(word) != std::string::npos; };
    return has("temperature") && !has("time") && !has("base") && !has("threshold") && !has("const");
}

// "300(27)": a reading in kelvin with its degrees Celsius in brackets.
std::optional<std::pair<long long, long long>> kelvin_and_celsius(const Json& value)
{
    static const std::regex FORM(R"((-?\d{1,9})\((-?\d{1,9})\))");
    std::smatch match;
    if (!value.is_string() || !std::regex_match(value.get_ref<const std::string&>(), match, FORM)) {
        return std::nullopt;
    }
    // The pattern admits at most nine digits a number, so stoll cannot go out of range here.
    return std::make_pair(std::stoll(match[1].str()), std::stoll(match[2].str()));
}

// Adds the value under key or, when that is taken, under the first free numbered key, so no entry
// overwrites an earlier one.
void put(Json& object, const std::string& key, Json value)
{
    std::string unique = key;
    for (int count = 2; object.contains(unique); ++count) {
        unique = key + "_" + std::to_string(count);
    }
    object[unique] = std::move(value);
}

}  // namespace

std::string snake_case_key(std::string_view label)
{
    std::string key;
    bool gap = false;
    for (const char character : label) {
        const auto byte = static_cast<unsigned char>(character);
        // isalnum follows the locale; the bound of 0x80 keeps the bytes of UTF-8 letters out
        // whatever it says, and they count as a gap.
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            // The "_" waits for the next letter or digit, so a gap at the end of the label leaves
            // nothing behind.
            if (gap && !key.empty()) {
                key += '_';
            }
            key += static_cast<char>(std::tolower(byte));
            gap = false;
        } else {
            gap = true;
        }
    }
    return key;
}

Json record_with_json_keys(const Json& record)
{
    if (record.is_array()) {
        Json list = Json::array();
        for (const Json& item : record) {
            list.push_back(record_with_json_keys(item));
        }
        return list;
    }
    if (!record.is_object()) {
        return record;
    }
    Json object = Json::object();
    for (auto entry = record.begin(); entry != record.end(); ++entry) {
        std::string key = snake_case_key(entry.key());
        if (key.empty()) {
            // Labels without an ASCII letter or digit share this key; put makes the second of them
            // "__2".
            key = "_";
        }
        if (names_temperature(key)) {
            if (const auto reading = kelvin_and_celsius(entry.value())) {
                put(object, key + "_kelvin", reading->first);
                put(object, key + "_celsius", reading->second);
                continue;
            }
            if (entry.value().is_number_integer()) {
                put(object, key + "_celsius", entry.value());
                continue;
            }
        }
        // A temperature in neither form, such as a fraction or a nested object, also ends here,
        // under its plain key.
        put(object, key, record_with_json_keys(entry.value()));
    }
    return object;
}

}  // namespace ondrel::cli
