/*
 * Turns values into literal text by appending to a caller's string. Writer walks a value
 * recursively: lists, tuples and records call back into value for each element, while texts and
 * byte arrays go to the two quoting functions. Those copy runs of bytes that need no escape in one
 * step and stop only at a byte that needs a decision. The quote is picked before the first byte is
 * written, because it decides which table of plain bytes applies. Output already appended stays in
 * place if a later step throws.
 */
#include "disk/record/render.h"

#include "disk/record/float_text.h"
#include "disk/record/printable.h"
#include "utils/utf8.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace ondrel {

namespace {

using PlainTable = std::array<bool, 256>;

// Bytes that stand as themselves inside a text or byte array enclosed in `quote`.
constexpr PlainTable plain_table(char quote)
{
    // Bytes from 0x80 up stay false, as do control bytes and 0x7F, so a run stops at them and the
    // caller decides.
    PlainTable table{};
    for (int byte = 0x20; byte < 0x7F; ++byte)
        table[static_cast<std::size_t>(byte)] = byte != '\\' && byte != quote;
    return table;
}

constexpr PlainTable plain_in_single_quotes = plain_table('\'');
constexpr PlainTable plain_in_double_quotes = plain_table('"');

char choose_quote(std::string_view content)
{
    // Double quotes are used only when they save escaping: it's gives "it's", while a text holding
    // both kinds keeps single quotes and escapes the inner single ones.
    bool has_single = content.find('\'') != std::string_view::npos;
    bool has_double = has_single && content.find('"') != std::string_view::npos;
    return has_single && !has_double ? '"' : '\'';
}

const char hex_digits[] = "0123456789abcdef";

void append_hex_escape(std::string& out, char letter, char32_t code_point, int digits)
{
    out.push_back('\\');
    out.push_back(letter);
    // Emits the highest digit first: 0x200B with 4 digits uses shifts 12, 8, 4 and 0 and gives
    // 200b.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(hex_digits[(code_point >> shift) & 0xF]);
}

// Escapes an ASCII byte that does not stand as itself; answers false for other bytes.
bool append_ascii_escape(std::string& out, std::uint8_t byte, char quote)
{
    switch (byte) {
    case '\\':
        out.append("\\\\");
        return true;
    case '\t':
        out.append("\\t");
        return true;
    case '\n':
        out.append("\\n");
        return true;
    case '\r':
        out.append("\\r");
        return true;
    default:
        break;
    }
    // Checked outside the switch because the enclosing quote varies; the other quote is plain and
    // never stops a run.
    if (byte == static_cast<std::uint8_t>(quote)) {
        out.push_back('\\');
        out.push_back(quote);
        return true;
    }
    // Any ASCII byte left is escaped, even a letter, so callers must first have copied the plain
    // run.
    if (byte < 0x80) {
        append_hex_escape(out, 'x', byte, 2);
        return true;
    }
    return false;
}

void append_code_point_escape(std::string& out, char32_t code_point)
{
    if (code_point < 0x100)
        append_hex_escape(out, 'x', code_point, 2);
    else if (code_point < 0x10000)
        append_hex_escape(out, 'u', code_point, 4);
    else
        append_hex_escape(out, 'U', code_point, 8);
}

// Appends the longest run of bytes from `position` that stand as themselves; answers where it ends.
std::size_t append_plain_run(std::string& out, std::string_view content, std::size_t position, const PlainTable& plain)
{
    std::size_t end = position;
    // The cast matters: where char is signed, a byte such as 0xC3 would otherwise index outside
    // the table.
    while (end < content.size() && plain[static_cast<std::uint8_t>(content[end])])
        ++end;
    out.append(content.data() + position, end - position);
    return end;
}

template <typename Integer>
void append_decimal(std::string& out, Integer number)
{
    // The longest 64-bit number, -9223372036854775808, takes 20 characters; to_chars writes no
    // terminator, hence the end pointer.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void value(const Value& value)
    {
        switch (value.kind()) {
        case Value::Kind::None:
            out_.append("None");
            break;
        case Value::Kind::Bool:
            out_.append(value.as_bool() ? "True" : "False");
            break;
        case Value::Kind::Int:
            integer(value);
            break;
        case Value::Kind::Double:
            append_float(out_, value.as_double());
            break;
        case Value::Kind::Text:
            append_quoted_text(out_, value.as_text());
            break;
        case Value::Kind::ByteArray:
            append_byte_array(out_, value.as_bytes());
            break;
        case Value::Kind::List:
            sequence('[', value.items(), ']');
            break;
        case Value::Kind::Tuple:
            sequence('(', value.items(), ')');
            break;
        case Value::Kind::Record:
            record(value.as_record());
            break;
        }
    }

    void record(const Record& record)
    {
        out_.push_back('{');
        bool first = true;
        for (const RecordEntry& entry : record) {
            if (!first)
                out_.append(", ");
            first = false;
            key(entry.key);
            out_.append(": ");
            value(entry.value);
        }
        out_.push_back('}');
    }

private:
    void integer(const Value& value)
    {
        // as_int throws for an integer beyond 64 bits, so that case is taken first.
        if (value.is_big_int())
            out_.append(value.as_big_integer().decimal());
        else
            append_decimal(out_, value.as_int());
    }

    void key(const Key& key)
    {
        KeyView view(key);
        switch (view.kind()) {
        case KeyView::Kind::Int:
            append_decimal(out_, view.number());
            break;
        case KeyView::Kind::BigInt:
            out_.append(view.text());
            break;
        case KeyView::Kind::Text:
            append_quoted_text(out_, view.text());
            break;
        }
    }

    void sequence(char open, const Items& items, char close)
    {
        out_.push_back(open);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out_.append(", ");
            value(items[i]);
        }
        // Without the comma a one-item tuple would read back as a parenthesised value: (5,) is a
        // tuple, (5) is just 5.
        if (open == '(' && items.size() == 1)
            out_.push_back(',');
        out_.push_back(close);
    }

    std::string& out_;
};

}  // namespace

void append_quoted_text(std::string& out, std::string_view text)
{
    const char quote = choose_quote(text);
    const PlainTable& plain = quote == '\'' ? plain_in_single_quotes : plain_in_double_quotes;
    out.reserve(out.size() + text.size() + 2);
    out.push_back(quote);
    std::size_t position = 0;
    while ((position = append_plain_run(out, text, position, plain)) < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[position]);
        if (append_ascii_escape(out, byte, quote)) {
            ++position;
            continue;
        }
        // Only bytes from 0x80 up get here. A printable character such as U+00E9 is written
        // unchanged, U+00A0 is escaped, and an ill-formed sequence is written as the code point
        // the decoder reports.
        const Utf8Step step = decode_utf8(text, position);
        if (!step.valid || is_printable(step.code_point))
            append_utf8(out, step.code_point);
        else
            append_code_point_escape(out, step.code_point);
        position += step.length;
    }
    out.push_back(quote);
}

void append_byte_array(std::string& out, const Bytes& bytes)
{
    std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const char quote = choose_quote(content);
    const PlainTable& plain = quote == '\'' ? plain_in_single_quotes : plain_in_double_quotes;
    // The 14 covers the fixed parts: 11 characters up to the b, two quotes and the closing
    // parenthesis.
    out.reserve(out.size() + content.size() + 14);
    out.append("bytearray(b");
    out.push_back(quote);
    std::size_t position = 0;
    while ((position = append_plain_run(out, content, position, plain)) < content.size()) {
        const auto byte = static_cast<std::uint8_t>(content[position]);
        // Bytes are not decoded as UTF-8 here: 00 41 FF gives bytearray(b'\x00A\xff').
        if (!append_ascii_escape(out, byte, quote))
            append_hex_escape(out, 'x', byte, 2);
        ++position;
    }
    out.push_back(quote);
    out.push_back(')');
}

void append_record_text(std::string& out, const Value& value)
{
    Writer(out).value(value);
}

void append_record_text(std::string& out, const Record& record)
{
    Writer(out).record(record);
}

std::string render_record_text(const Value& value)
{
    std::string out;
    append_record_text(out, value);
    return out;
}

std::string render_record_text(const Record& record)
{
    std::string out;
    append_record_text(out, record);
    return out;
}

}  // namespace ondrel
