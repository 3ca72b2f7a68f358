#pragma once
// An integer of any size, kept as its canonical decimal text. Records only carry such numbers
// (parse, store, compare, render); no arithmetic is needed on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

class BigInteger {
public:
    // Zero.
    BigInteger() : decimal_("0") {}
    explicit BigInteger(std::int64_t number);
    explicit BigInteger(std::uint64_t number);

    // Accepts an optional "-" followed by one or more decimal digits (leading zeros allowed);
    // answers nothing for any other text.
    static std::optional<BigInteger> from_decimal(std::string_view text);

    // Canonical decimal text: no leading zeros, "-" only before a non-zero value.
    const std::string& decimal() const { return decimal_; }
    bool is_negative() const { return decimal_.front() == '-'; }

    // The value when it lies in the range of std::int64_t.
    std::optional<std::int64_t> to_int64() const;

    bool operator==(const BigInteger& other) const { return decimal_ == other.decimal_; }
    bool operator!=(const BigInteger& other) const { return decimal_ != other.decimal_; }

private:
    explicit BigInteger(std::string canonical) : decimal_(std::move(canonical)) {}

    std::string decimal_;
};

}  // namespace ondrel
