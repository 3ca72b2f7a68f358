#include "disk/record/parse.h"

#include "disk/record/render.h"
#include "utils/utf8.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace ondrel {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<std::uint8_t>(c) >= 0x80;
}

bool is_name_char(char c)
{
    return is_name_start(c) || is_digit(c);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// How a character is named in error messages.
std::string describe_char(char c)
{
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + c + "'";
    const char digits[] = "0123456789abcdef";
    return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 0xF];
}

using LiteralTable = std::array<bool, 256>;

// ASCII bytes that a quoted literal in `quote` takes over unchanged.
constexpr LiteralTable literal_table(char quote)
{
    LiteralTable table{};
    for (int byte = 0; byte < 0x80; ++byte)
        table[static_cast<std::size_t>(byte)] = byte != quote && byte != '\\' && byte != '\n' && byte != '\r';
    return table;
}

constexpr LiteralTable literal_in_single_quotes = literal_table('\'');
constexpr LiteralTable literal_in_double_quotes = literal_table('"');

// 10^power is at least the magnitude of the decimal number `token` (digits, ".", exponent);
// tells an overflow from an underflow when the number is out of range.
long long decimal_power(std::string_view token)
{
    std::size_t exponent_at = token.find_first_of("eE");
    std::string_view mantissa = token.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view text = token.substr(exponent_at + 1);
        bool negative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            text.remove_prefix(1);
        for (char c : text)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    std::size_t point = mantissa.find('.');
    if (point == std::string_view::npos)
        point = mantissa.size();
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return std::numeric_limits<long long>::min();
    long long power =
        first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
    return power + exponent;
}

class Parser {
public:
    Parser(std::string_view text, const RecordTextLimits& limits) : in_(text), limits_(limits) {}

    Value parse_all()
    {
        if (in_.size() > limits_.max_length)
            fail_at("the text is longer than " + std::to_string(limits_.max_length) + " bytes", 0);
        Value value = parse_value();
        skip_space();
        if (pos_ != in_.size())
            fail("unexpected " + describe_char(in_[pos_]) + " after the value");
        return value;
    }

private:
    class Nesting {
    public:
        explicit Nesting(Parser& parser) : parser_(parser)
        {
            if (++parser_.depth_ > parser_.limits_.max_depth)
                parser_.fail("nesting deeper than " + std::to_string(parser_.limits_.max_depth) + " levels");
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    [[noreturn]] void fail(const std::string& reason) const { fail_at(reason, pos_); }
    [[noreturn]] static void fail_at(const std::string& reason, std::size_t position)
    {
        throw record_parse_error(reason, position);
    }

    bool at_end() const { return pos_ >= in_.size(); }
    char peek() const { return at_end() ? '\0' : in_[pos_]; }
    bool peek_is(char c) const { return !at_end() && in_[pos_] == c; }

    void skip_space()
    {
        while (!at_end() && is_space(in_[pos_]))
            ++pos_;
    }

    void expect(char c, const char* what)
    {
        skip_space();
        if (!peek_is(c))
            fail(std::string(what) + " expected" +
                 (at_end() ? ", found the end of the text" : ", found " + describe_char(peek())));
        ++pos_;
    }

    Value parse_value()
    {
        skip_space();
        if (at_end())
            fail("a value expected, found the end of the text");
        const char c = in_[pos_];
        switch (c) {
        case '{':
            return parse_record();
        case '[':
            return parse_list();
        case '(':
            return parse_parenthesised();
        case '\'':
        case '"':
            return Value(parse_text());
        case '-':
        case '+':
            return parse_signed();
        default:
            break;
        }
        if (is_digit(c) || (c == '.' && pos_ + 1 < in_.size() && is_digit(in_[pos_ + 1])))
            return parse_number(false);
        if (is_name_start(c))
            return parse_name();
        fail("unexpected " + describe_char(c));
    }

    std::string_view read_name()
    {
        std::size_t start = pos_;
        while (!at_end() && is_name_char(in_[pos_]))
            ++pos_;
        return in_.substr(start, pos_ - start);
    }

    Value parse_name()
    {
        const std::size_t start = pos_;
        const std::string_view name = read_name();
        if (name == "None")
            return Value();
        if (name == "True")
            return Value(true);
        if (name == "False")
            return Value(false);
        if (name == "inf")
            return Value(std::numeric_limits<double>::infinity());
        if (name == "nan")
            return Value(std::numeric_limits<double>::quiet_NaN());
        if ((name == "b" || name == "B") && (peek_is('\'') || peek_is('"')))
            return Value(parse_bytes());
        if (name == "bytearray")
            return parse_bytearray_call();
        std::string shown;
        append_quoted_text(shown, name.substr(0, 40));
        fail_at("the name " + shown + " is not a literal", start);
    }

    Value parse_bytearray_call()
    {
        expect('(', "'(' after bytearray");
        skip_space();
        const bool prefixed = peek_is('b') || peek_is('B');
        if (!prefixed || pos_ + 1 >= in_.size() || (in_[pos_ + 1] != '\'' && in_[pos_ + 1] != '"'))
            fail("bytearray takes a byte array literal b'...'");
        ++pos_;
        Value bytes(parse_bytes());
        expect(')', "')' closing bytearray(");
        return bytes;
    }

    Value parse_signed()
    {
        const bool negative = in_[pos_] == '-';
        ++pos_;
        skip_space();
        const char c = peek();
        if (is_digit(c) || (c == '.' && pos_ + 1 < in_.size() && is_digit(in_[pos_ + 1])))
            return parse_number(negative);
        const std::size_t start = pos_;
        const std::string_view name = read_name();
        if (name == "inf")
            return Value(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        if (name == "nan")
            return Value(std::numeric_limits<double>::quiet_NaN());
        fail_at("a number expected after the sign", start);
    }

    void skip_digits()
    {
        while (!at_end() && is_digit(in_[pos_]))
            ++pos_;
    }

    Value parse_number(bool negative)
    {
        const std::size_t start = pos_;
        bool is_float = false;
        skip_digits();
        if (peek_is('.')) {
            is_float = true;
            ++pos_;
            skip_digits();
        }
        if (peek_is('e') || peek_is('E')) {
            std::size_t exponent = pos_ + 1;
            if (exponent < in_.size() && (in_[exponent] == '+' || in_[exponent] == '-'))
                ++exponent;
            if (exponent >= in_.size() || !is_digit(in_[exponent]))
                fail_at("invalid number", start);
            is_float = true;
            pos_ = exponent;
            skip_digits();
        }
        if (!at_end() && (is_name_char(in_[pos_]) || in_[pos_] == '.'))
            fail_at("invalid number", start);
        const std::string_view token = in_.substr(start, pos_ - start);
        return is_float ? parse_float(token, negative, start) : parse_integer(token, negative, start);
    }

    static Value parse_integer(std::string_view digits, bool negative, std::size_t start)
    {
        if (digits.size() > 1 && digits.front() == '0' && digits.find_first_not_of('0') != std::string_view::npos)
            fail_at("leading zeros in a decimal integer", start);
        if (digits.size() <= 18) {
            std::int64_t number = 0;
            for (char c : digits)
                number = number * 10 + (c - '0');
            return Value(negative ? -number : number);
        }
        std::string decimal;
        decimal.reserve(digits.size() + 1);
        if (negative)
            decimal.push_back('-');
        decimal.append(digits);
        return Value(*BigInteger::from_decimal(decimal));
    }

    static Value parse_float(std::string_view token, bool negative, std::size_t start)
    {
        double number = 0;
        const char* end = token.data() + token.size();
        auto result = std::from_chars(token.data(), end, number);
        if (result.ec == std::errc::result_out_of_range)
            number = decimal_power(token) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (result.ec != std::errc() || result.ptr != end)
            fail_at("invalid number", start);
        return Value(negative ? -number : number);
    }

    // A text literal at pos_ (the opening quote); answers its content in UTF-8.
    std::string parse_text()
    {
        const std::size_t start = pos_;
        const char quote = in_[pos_++];
        const LiteralTable& plain = quote == '\'' ? literal_in_single_quotes : literal_in_double_quotes;
        std::string text;
        for (;;) {
            const std::size_t run = pos_;
            while (!at_end() && plain[static_cast<std::uint8_t>(in_[pos_])])
                ++pos_;
            text.append(in_.data() + run, pos_ - run);
            if (at_end() || in_[pos_] == '\n' || in_[pos_] == '\r')
                fail_at("unterminated text", start);
            const char c = in_[pos_];
            if (c == quote) {
                ++pos_;
                return text;
            }
            if (c == '\\') {
                parse_text_escape(text);
                continue;
            }
            const Utf8Step step = decode_utf8(in_, pos_);
            if (step.valid)
                text.append(in_.data() + pos_, step.length);
            else
                append_utf8(text, replacement_character);
            pos_ += step.length;
        }
    }

    // A byte literal at pos_ (the opening quote, after the b prefix).
    Bytes parse_bytes()
    {
        const std::size_t start = pos_;
        const char quote = in_[pos_++];
        const LiteralTable& plain = quote == '\'' ? literal_in_single_quotes : literal_in_double_quotes;
        Bytes bytes;
        for (;;) {
            const std::size_t run = pos_;
            while (!at_end() && plain[static_cast<std::uint8_t>(in_[pos_])])
                ++pos_;
            bytes.insert(bytes.end(), in_.begin() + static_cast<std::ptrdiff_t>(run),
                         in_.begin() + static_cast<std::ptrdiff_t>(pos_));
            if (at_end() || in_[pos_] == '\n' || in_[pos_] == '\r')
                fail_at("unterminated byte array", start);
            const char c = in_[pos_];
            if (c == quote) {
                ++pos_;
                return bytes;
            }
            if (c != '\\')
                fail("a byte array holds only ASCII characters");
            bytes.push_back(parse_byte_escape());
        }
    }

    // The escapes that texts and byte arrays share; answers the value or nothing.
    std::optional<std::uint32_t> parse_common_escape(char letter, std::uint32_t octal_limit)
    {
        switch (letter) {
        case '\\':
        case '\'':
        case '"':
            return static_cast<std::uint32_t>(letter);
        case 'a':
            return 0x07;
        case 'b':
            return 0x08;
        case 'f':
            return 0x0C;
        case 'n':
            return 0x0A;
        case 'r':
            return 0x0D;
        case 't':
            return 0x09;
        case 'v':
            return 0x0B;
        case 'x':
            return parse_hex_digits(2, "\\x");
        default:
            break;
        }
        if (!is_octal_digit(letter))
            return std::nullopt;
        auto value = static_cast<std::uint32_t>(letter - '0');
        for (int more = 0; more < 2 && !at_end() && is_octal_digit(in_[pos_]); ++more)
            value = value * 8 + static_cast<std::uint32_t>(in_[pos_++] - '0');
        if (value > octal_limit)
            fail_at("octal escape above \\" + std::to_string(octal_limit / 64) + std::to_string(octal_limit / 8 % 8) +
                        std::to_string(octal_limit % 8),
                    pos_);
        return value;
    }

    std::uint32_t parse_hex_digits(int count, const char* escape)
    {
        const std::size_t start = pos_ - 2;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int digit = at_end() ? -1 : hex_value(in_[pos_]);
            if (digit < 0)
                fail_at(std::string("truncated ") + escape + " escape", start);
            value = value * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return value;
    }

    // pos_ is at the backslash; answers the escape's letter and moves past it.
    char take_escape_letter(const char* literal_kind)
    {
        ++pos_;
        if (at_end())
            fail_at(std::string("unterminated ") + literal_kind, pos_ - 1);
        return in_[pos_++];
    }

    [[noreturn]] void fail_escape(char letter) const
    {
        const auto byte = static_cast<std::uint8_t>(letter);
        const std::string shown = byte >= 0x20 && byte < 0x7F ? "\\" + std::string(1, letter)
                                                              : "(backslash before " + describe_char(letter) + ")";
        fail_at("invalid escape sequence " + shown, pos_ - 2);
    }

    void parse_text_escape(std::string& text)
    {
        const char letter = take_escape_letter("text");
        if (auto value = parse_common_escape(letter, 0777)) {
            append_utf8(text, *value);
            return;
        }
        if (letter == 'u') {
            append_utf8(text, parse_hex_digits(4, "\\u"));
            return;
        }
        if (letter == 'U') {
            const std::uint32_t code_point = parse_hex_digits(8, "\\U");
            if (code_point > 0x10FFFF)
                fail_at("\\U escape beyond U+10FFFF", pos_ - 10);
            append_utf8(text, code_point);
            return;
        }
        fail_escape(letter);
    }

    std::uint8_t parse_byte_escape()
    {
        const char letter = take_escape_letter("byte array");
        if (auto value = parse_common_escape(letter, 0377))
            return static_cast<std::uint8_t>(*value);
        fail_escape(letter);
    }

    Value parse_list()
    {
        Nesting nesting(*this);
        ++pos_;
        Items items;
        skip_space();
        while (!peek_is(']')) {
            items.push_back(parse_value());
            if (!separator(']', "',' or ']'"))
                break;
        }
        ++pos_;
        return Value::list(std::move(items));
    }

    // After an item: takes a ',' (answers true when another item may follow) or stops before
    // `close` (answers false); anything else is an error.
    bool separator(char close, const char* what)
    {
        skip_space();
        if (peek_is(',')) {
            ++pos_;
            skip_space();
            return true;
        }
        if (peek_is(close))
            return false;
        fail(std::string(what) + " expected" +
             (at_end() ? ", found the end of the text" : ", found " + describe_char(peek())));
    }

    Value parse_parenthesised()
    {
        Nesting nesting(*this);
        ++pos_;
        skip_space();
        if (peek_is(')')) {
            ++pos_;
            return Value::tuple();
        }
        Value first = parse_value();
        skip_space();
        if (peek_is(')')) {
            ++pos_;
            return first;
        }
        Items items;
        items.push_back(std::move(first));
        while (separator(')', "',' or ')'") && !peek_is(')'))
            items.push_back(parse_value());
        ++pos_;
        return Value::tuple(std::move(items));
    }

    Value parse_record()
    {
        Nesting nesting(*this);
        ++pos_;
        Record record;
        skip_space();
        while (!peek_is('}')) {
            skip_space();
            const std::size_t key_start = pos_;
            Key key = to_key(parse_value(), key_start);
            expect(':', "':' after a record key");
            record.set(std::move(key), parse_value());
            if (!separator('}', "',' or '}'"))
                break;
        }
        ++pos_;
        return Value(std::move(record));
    }

    static Key to_key(const Value& value, std::size_t position)
    {
        if (value.is_text())
            return Key(value.as_text());
        if (value.is_big_int())
            return Key(value.as_big_integer());
        if (value.is_int())
            return Key(value.as_int());
        fail_at(std::string("a record key must be a text or an integer, not ") + kind_name(value.kind()), position);
    }

    std::string_view in_;
    const RecordTextLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

Value parse_record_text(std::string_view text, const RecordTextLimits& limits)
{
    return Parser(text, limits).parse_all();
}

Record parse_record(std::string_view text, const RecordTextLimits& limits)
{
    Value value = parse_record_text(text, limits);
    if (!value.is_record())
        throw record_parse_error(std::string("a record expected, found ") + kind_name(value.kind()), 0);
    return std::move(value.as_record());
}

}  // namespace ondrel
