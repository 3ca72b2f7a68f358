#pragma once
// Keys of records: texts (UTF-8) or integers of any size. `Key` owns its key; `KeyView` is the
// cheap form that lookups take, so that find("serial number") allocates nothing.

#include "disk/record/big_integer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ondrel {

class Key;

// Integral types that stand for numbers (bool and the character types do not).
template <typename T>
inline constexpr bool is_record_integral_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

class KeyView {
public:
    enum class Kind { Int, BigInt, Text };

    KeyView(const char* text) : kind_(Kind::Text), text_(text) {}         // NOLINT(google-explicit-constructor)
    KeyView(std::string_view text) : kind_(Kind::Text), text_(text) {}    // NOLINT
    KeyView(const std::string& text) : kind_(Kind::Text), text_(text) {}  // NOLINT
    template <typename T, std::enable_if_t<is_record_integral_v<T>, int> = 0>
    KeyView(T number) : kind_(Kind::Int), number_(static_cast<std::int64_t>(number))  // NOLINT
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (number > static_cast<T>(INT64_MAX))
                hold_unsigned(static_cast<std::uint64_t>(number));
        }
    }
    KeyView(const BigInteger& number);  // NOLINT
    KeyView(const Key& key);            // NOLINT

    Kind kind() const { return kind_; }
    bool is_text() const { return kind_ == Kind::Text; }
    // Only for Kind::Int.
    std::int64_t number() const { return number_; }
    // The text for Kind::Text, the canonical decimal digits for Kind::BigInt.
    std::string_view text() const { return owned_.empty() ? text_ : std::string_view(owned_); }

    std::size_t hash() const;
    bool operator==(const KeyView& other) const;
    bool operator!=(const KeyView& other) const { return !(*this == other); }

private:
    void hold_unsigned(std::uint64_t number);

    Kind kind_;
    std::int64_t number_ = 0;
    std::string_view text_;
    // Digits of an unsigned number above INT64_MAX (the only case a view owns its text).
    std::string owned_;
};

class Key {
public:
    Key(const char* text) : value_(std::string(text)) {}       // NOLINT(google-explicit-constructor)
    Key(std::string text) : value_(std::move(text)) {}         // NOLINT
    Key(std::string_view text) : value_(std::string(text)) {}  // NOLINT
    template <typename T, std::enable_if_t<is_record_integral_v<T>, int> = 0>
    Key(T number) : Key(KeyView(number))
    {}                       // NOLINT
    Key(BigInteger number);  // NOLINT
    explicit Key(const KeyView& view);

    bool is_text() const { return std::holds_alternative<std::string>(value_); }
    bool is_int() const { return !is_text(); }
    // Throws record_access_error when the key is not a text.
    const std::string& as_text() const;
    // Throws record_access_error when the key is not an integer that fits std::int64_t.
    std::int64_t as_int() const;
    // Throws record_access_error when the key is not an integer.
    BigInteger as_big_integer() const;

    KeyView view() const { return KeyView(*this); }
    bool operator==(const Key& other) const { return value_ == other.value_; }
    bool operator!=(const Key& other) const { return value_ != other.value_; }

private:
    friend class KeyView;
    // A big integer is stored only when the value lies outside std::int64_t.
    std::variant<std::int64_t, std::string, BigInteger> value_;
};

}  // namespace ondrel
