/*
 * Converts a record value to JSON by recursion: record_value_to_json picks the form by kind, and
 * items_json and record_json call it again for each nested value. Integers go through the
 * narrowest form that holds them exactly.
 */
#include "disk/analysis/record_json.h"

#include "disk/record/parse.h"
#include "utils/hex.h"

#include <cmath>
#include <string>

namespace ondrel {

namespace {

nlohmann::ordered_json big_integer_json(const BigInteger& number)
{
    // Signed 64-bit values leave here; the rest are too large or too small for that type.
    if (const auto small = number.to_int64()) {
        return *small;
    }
    const std::string& digits = number.decimal();
    // The largest unsigned 64-bit value, 18446744073709551615, has 20 digits, so longer texts
    // cannot fit. Negative numbers are excluded because stoull accepts a minus sign and wraps the
    // result around.
    if (!digits.empty() && digits.front() != '-' && digits.size() <= 20) {
        try {
            std::size_t used = 0;
            const unsigned long long unsigned_value = std::stoull(digits, &used);
            if (used == digits.size()) {
                return static_cast<std::uint64_t>(unsigned_value);
            }
        } catch (const std::out_of_range&) {
        }
    }
    return digits;
}

// JSON object keys must be text, so an integer key 7 becomes "7".
std::string key_text(const Key& key)
{
    const KeyView view = key.view();
    if (view.kind() == KeyView::Kind::Int) {
        return std::to_string(view.number());
    }
    return std::string(view.text());
}

nlohmann::ordered_json items_json(const Items& items)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Value& item : items) {
        array.push_back(record_value_to_json(item));
    }
    return array;
}

nlohmann::ordered_json record_json(const Record& record)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const RecordEntry& entry : record) {
        // Two keys with the same text ('1' and 1) keep the first position and the last value.
        object[key_text(entry.key)] = record_value_to_json(entry.value);
    }
    return object;
}

}  // namespace

nlohmann::ordered_json record_value_to_json(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::None:
        return nullptr;
    case Value::Kind::Bool:
        return value.as_bool();
    case Value::Kind::Int:
        return value.is_big_int() ? big_integer_json(value.as_big_integer()) : nlohmann::ordered_json(value.as_int());
    case Value::Kind::Double: {
        const double number = value.as_double();
        return std::isfinite(number) ? nlohmann::ordered_json(number) : nlohmann::ordered_json(nullptr);
    }
    case Value::Kind::Text:
        return value.as_text();
    case Value::Kind::ByteArray:
        return to_hex(value.as_bytes());
    case Value::Kind::List:
    case Value::Kind::Tuple:
        return items_json(value.items());
    case Value::Kind::Record:
        return record_json(value.as_record());
    }
    // Reached only for a kind value outside the cases above.
    return nullptr;
}

nlohmann::ordered_json record_text_to_json(std::string_view text)
{
    return record_value_to_json(parse_record_text(text));
}

}  // namespace ondrel
