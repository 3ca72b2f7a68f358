#include "disk/record/big_integer.h"

#include <charconv>
#include <limits>

namespace ondrel {

namespace {

bool all_digits(std::string_view text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.empty();
}

template <typename Number>
std::string decimal_of(Number number)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

}  // namespace

BigInteger::BigInteger(std::int64_t number) : decimal_(decimal_of(number)) {}

BigInteger::BigInteger(std::uint64_t number) : decimal_(decimal_of(number)) {}

std::optional<BigInteger> BigInteger::from_decimal(std::string_view text)
{
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (!all_digits(digits))
        return std::nullopt;
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return BigInteger();
    std::string canonical;
    canonical.reserve(digits.size() - first + 1);
    if (negative)
        canonical.push_back('-');
    canonical.append(digits.substr(first));
    return BigInteger(std::move(canonical));
}

std::optional<std::int64_t> BigInteger::to_int64() const
{
    std::int64_t number = 0;
    const char* end = decimal_.data() + decimal_.size();
    auto result = std::from_chars(decimal_.data(), end, number);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return number;
}

}  // namespace ondrel
