/*
 * Brings integer and text keys into one canonical form, so that a lookup view and a stored key
 * agree whichever type the caller used. An integer within std::int64_t is held as a number and one
 * outside it as decimal digits; equality and hashing both depend on that split. A KeyView made
 * from a text Key borrows its characters, so the Key must outlive the view.
 */
#include "disk/record/record_key.h"

#include "disk/record/record_errors.h"

#include <charconv>
#include <functional>

namespace ondrel {

namespace {

std::size_t mix(std::uint64_t x)
{
    // Record picks slots by the low bits of the hash, so high bits are folded down; otherwise keys
    // 32, 64 and 96 would all start at slot 0 of 32.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
}

}  // namespace

KeyView::KeyView(const BigInteger& number) : kind_(Kind::BigInt), text_(number.decimal())
{
    if (auto small = number.to_int64()) {
        kind_ = Kind::Int;
        number_ = *small;
        text_ = {};
    }
}

KeyView::KeyView(const Key& key) : kind_(Kind::Int)
{
    if (const auto* number = std::get_if<std::int64_t>(&key.value_)) {
        number_ = *number;
    } else if (const auto* text = std::get_if<std::string>(&key.value_)) {
        kind_ = Kind::Text;
        text_ = *text;
    } else {
        kind_ = Kind::BigInt;
        text_ = std::get<BigInteger>(key.value_).decimal();
    }
}

// Takes over for numbers above INT64_MAX: 9223372036854775808 becomes a BigInt with its digits in
// owned_, which text() then prefers.
void KeyView::hold_unsigned(std::uint64_t number)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    kind_ = Kind::BigInt;
    number_ = 0;
    owned_.assign(buffer, result.ptr);
}

std::size_t KeyView::hash() const
{
    switch (kind_) {
    case Kind::Int:
        return mix(static_cast<std::uint64_t>(number_));
    case Kind::BigInt:
        // Sets a big integer apart from a text with the same digits.
        return std::hash<std::string_view>()(text()) ^ 0x9e3779b97f4a7c15ULL;
    case Kind::Text:
        break;
    }
    return std::hash<std::string_view>()(text_);
}

bool KeyView::operator==(const KeyView& other) const
{
    if (kind_ != other.kind_)
        return false;
    if (kind_ == Kind::Int)
        return number_ == other.number_;
    return text() == other.text();
}

Key::Key(BigInteger number) : value_(std::int64_t{0})
{
    if (auto small = number.to_int64())
        value_ = *small;
    else
        value_ = std::move(number);
}

// Starts from the number, which is right for Int, and replaces it for the other two kinds.
Key::Key(const KeyView& view) : value_(view.number())
{
    if (view.kind() == KeyView::Kind::Text)
        value_ = std::string(view.text());
    else if (view.kind() == KeyView::Kind::BigInt)
        value_ = *BigInteger::from_decimal(view.text());
}

const std::string& Key::as_text() const
{
    if (const auto* text = std::get_if<std::string>(&value_))
        return *text;
    throw record_access_error("record key is an integer, not a text");
}

std::int64_t Key::as_int() const
{
    if (const auto* number = std::get_if<std::int64_t>(&value_))
        return *number;
    if (is_text())
        throw record_access_error("record key is a text, not an integer");
    throw record_access_error("record key " + std::get<BigInteger>(value_).decimal() +
                              " does not fit a 64-bit integer");
}

BigInteger Key::as_big_integer() const
{
    if (const auto* number = std::get_if<std::int64_t>(&value_))
        return BigInteger(*number);
    if (const auto* big = std::get_if<BigInteger>(&value_))
        return *big;
    throw record_access_error("record key is a text, not an integer");
}

}  // namespace ondrel
