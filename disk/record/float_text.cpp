#include "disk/record/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace ondrel {

namespace {

// Shortest round-trip digits d1 d2 ... dn of a finite value and the position of the decimal
// point: value = 0.d1d2...dn * 10^point.
struct Decimal {
    bool negative = false;
    char digits[20] = {};
    int count = 0;
    int point = 0;
};

Decimal shortest_decimal(double value)
{
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string_view written(text, static_cast<std::size_t>(result.ptr - text));

    Decimal decimal;
    std::size_t i = 0;
    if (written[i] == '-') {
        decimal.negative = true;
        ++i;
    }
    for (; written[i] != 'e'; ++i) {
        if (written[i] != '.')
            decimal.digits[decimal.count++] = written[i];
    }
    int exponent = 0;
    std::string_view exponent_text = written.substr(i + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    decimal.point = exponent + 1;
    return decimal;
}

void append_exponent_form(std::string& out, const Decimal& decimal)
{
    out.push_back(decimal.digits[0]);
    if (decimal.count > 1) {
        out.push_back('.');
        out.append(decimal.digits + 1, static_cast<std::size_t>(decimal.count - 1));
    }
    int exponent = decimal.point - 1;
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    int magnitude = std::abs(exponent);
    if (magnitude < 10)
        out.push_back('0');
    out.append(std::to_string(magnitude));
}

void append_positional_form(std::string& out, const Decimal& decimal)
{
    const auto count = static_cast<std::size_t>(decimal.count);
    if (decimal.point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-decimal.point), '0');
        out.append(decimal.digits, count);
    } else if (decimal.point >= decimal.count) {
        out.append(decimal.digits, count);
        out.append(static_cast<std::size_t>(decimal.point - decimal.count), '0');
        out.append(".0");
    } else {
        const auto point = static_cast<std::size_t>(decimal.point);
        out.append(decimal.digits, point);
        out.push_back('.');
        out.append(decimal.digits + point, count - point);
    }
}

}  // namespace

void append_float(std::string& out, double value)
{
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    const Decimal decimal = shortest_decimal(value);
    if (decimal.negative)
        out.push_back('-');
    if (decimal.point <= -4 || decimal.point > 16)
        append_exponent_form(out, decimal);
    else
        append_positional_form(out, decimal);
}

}  // namespace ondrel
