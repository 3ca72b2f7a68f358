/*
 * Cuts drive text into lines and fields and turns fields into numbers. The ECC table reader uses
 * these helpers in that order: lines first, then the fields of a row, then strict decimal parsing.
 */
#include "disk/projects/sata_family/sx_text_lines.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace ondrel::sx {

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char letter = text[i];
        if (letter != '\n' && letter != '\r') {
            line += letter;
            continue;
        }
        // Skips the second half of "\r\n", which would otherwise add an empty line.
        if (letter == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
        // Empty lines inside the text are kept: "a\n\nb" gives three lines, so callers can count
        // lines from a header.
        lines.push_back(std::move(line));
        line.clear();
    }
    // Holds the last line when no line break ends the text.
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char letter : line) {
        if (std::isspace(static_cast<unsigned char>(letter)) != 0) {
            // Empty fields are dropped, so leading white space does not shift the field numbers.
            if (!field.empty()) {
                fields.push_back(std::move(field));
                field.clear();
            }
        } else {
            field += letter;
        }
    }
    if (!field.empty()) {
        fields.push_back(std::move(field));
    }
    return fields;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string strip_leading(const std::string& text, const std::string& characters)
{
    const std::size_t first = text.find_first_not_of(characters);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::int64_t parse_decimal(const std::string& field)
{
    std::size_t position = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) {
        position = 1;
    }
    // Catches an empty field and a lone sign.
    if (position == field.size()) {
        throw std::invalid_argument("not a number: '" + field + "'");
    }
    std::uint64_t magnitude = 0;
    // The negative range reaches one further: 9223372036854775808 is allowed only after a minus
    // sign.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    for (; position < field.size(); ++position) {
        const char digit = field[position];
        if (digit < '0' || digit > '9') {
            throw std::invalid_argument("not a number: '" + field + "'");
        }
        const auto value = static_cast<std::uint64_t>(digit - '0');
        // Tests before multiplying, so the magnitude cannot wrap. With limit 9223372036854775807
        // and magnitude 922337203685477580, a 7 still fits and an 8 is refused.
        if (magnitude > (limit - value) / 10) {
            throw std::invalid_argument("number out of range: '" + field + "'");
        }
        magnitude = magnitude * 10 + value;
    }
    if (negative) {
        // The lowest value is returned directly because its magnitude has no positive std::int64_t
        // to negate.
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace ondrel::sx
