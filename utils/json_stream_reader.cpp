#include "utils/json_stream_reader.h"

#include "utils/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ondrel {

namespace {

using Json = nlohmann::ordered_json;

// Bytes taken from the stream buffer at a time.
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;
// A string this long takes room for all the text that may still come: copying what it holds so
// far costs little, and it never grows again.
constexpr std::size_t RESERVE_FROM_BYTES = std::size_t{1} << 20;
// No number of a real document comes near this; a longer one is refused rather than collected.
constexpr std::size_t MAX_NUMBER_CHARS = 4096;

constexpr int END = -1;

// Raised when an event answers false: the reading stops.
struct Stopped {};

// Bytes that stand for themselves inside a string: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> make_plain_table()
{
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
    return plain;
}
constexpr std::array<bool, 256> PLAIN = make_plain_table();

bool is_number_char(int c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_white_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that may follow a UTF-8 lead byte, as RFC 3629 allows them: at most three ranges,
// the first one for the byte right after the lead. Empty for a byte that cannot lead.
struct Continuation {
    int count = 0;
    std::uint8_t first_low = 0x80;
    std::uint8_t first_high = 0xBF;
};

Continuation continuation_of(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    return {};
}

class Reader {
public:
    Reader(std::streambuf& input, std::size_t max_text_bytes, JsonEvents& events)
        : input_(input), bound_(max_text_bytes), events_(events), buffer_(CHUNK_BYTES), at_(buffer_.data()),
          end_(buffer_.data())
    {}

    void read_document()
    {
        skip_byte_order_mark();
        std::vector<char> open;  // '{' and '[' of the containers read into
        for (;;) {
            if (open_value(open))
                continue;
            if (!close_values(open))
                return;
        }
    }

private:
    // --- input -------------------------------------------------------------------------------

    bool refill()
    {
        consumed_ += static_cast<std::size_t>(end_ - buffer_.data());
        const std::streamsize got = input_.sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        at_ = buffer_.data();
        end_ = at_ + std::max<std::streamsize>(got, 0);
        return at_ < end_;
    }

    int peek()
    {
        examined_ = position() + 1;
        if (at_ == end_ && !refill())
            return END;
        return static_cast<unsigned char>(*at_);
    }

    int next()
    {
        const int c = peek();
        if (c != END)
            ++at_;
        return c;
    }

    // The byte offset of the next byte to read.
    std::size_t position() const { return consumed_ + static_cast<std::size_t>(at_ - buffer_.data()); }

    void skip_white_space()
    {
        while (is_white_space(peek()))
            ++at_;
    }

    void skip_byte_order_mark()
    {
        if (peek() != 0xEF)
            return;
        ++at_;
        if (next() != 0xBB || next() != 0xBF)
            fail("value", "invalid BOM; must be 0xEF 0xBB 0xBF if given");
    }

    // --- events and errors -------------------------------------------------------------------

    void emit(bool answer)
    {
        if (!answer)
            throw Stopped{};
    }

    // How the library names what it found instead of what it expected.
    static std::string unexpected(int c) { return c == END ? "unexpected end of input" : "unexpected character"; }

    [[noreturn]] void fail(const char* context, const std::string& what) const
    {
        throw Json::parse_error::create(101, examined_,
                                        std::string("syntax error while parsing ") + context + " - " + what, nullptr);
    }

    // --- structure ---------------------------------------------------------------------------

    // Reads the start of a value. True when it opened an array or object that holds a value,
    // which comes next; false when a whole value was read.
    bool open_value(std::vector<char>& open)
    {
        skip_white_space();
        const int c = next();
        switch (c) {
        case '{':
            emit(events_.start_object(static_cast<std::size_t>(-1)));
            skip_white_space();
            if (peek() == '}') {
                ++at_;
                emit(events_.end_object());
                return false;
            }
            open.push_back('{');
            read_key();
            return true;
        case '[':
            emit(events_.start_array(static_cast<std::size_t>(-1)));
            skip_white_space();
            if (peek() == ']') {
                ++at_;
                emit(events_.end_array());
                return false;
            }
            open.push_back('[');
            return true;
        case '"': {
            std::string text = read_string();
            emit(events_.string(text));
            return false;
        }
        case 't':
            read_literal("rue");
            emit(events_.boolean(true));
            return false;
        case 'f':
            read_literal("alse");
            emit(events_.boolean(false));
            return false;
        case 'n':
            read_literal("ull");
            emit(events_.null());
            return false;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                read_number(static_cast<char>(c));
                return false;
            }
            fail("value", c == END ? "unexpected end of input; expected '[', '{', or a literal"
                                   : "unexpected character; expected '[', '{', or a literal");
        }
    }

    // After a whole value: closes what ends there. True when another value follows (after a
    // comma, its key already read in an object); false at the end of the document.
    bool close_values(std::vector<char>& open)
    {
        for (;;) {
            skip_white_space();
            if (open.empty()) {
                if (peek() != END)
                    fail("value", "unexpected character; expected end of input");
                return false;
            }
            const bool in_object = open.back() == '{';
            const int c = next();
            if (c == ',') {
                if (in_object)
                    read_key();
                return true;
            }
            if (c == (in_object ? '}' : ']')) {
                open.pop_back();
                emit(in_object ? events_.end_object() : events_.end_array());
                continue;
            }
            fail(in_object ? "object" : "array", unexpected(c) + (in_object ? "; expected '}'" : "; expected ']'"));
        }
    }

    void read_key()
    {
        skip_white_space();
        if (const int c = next(); c != '"')
            fail("object key", unexpected(c) + "; expected string literal");
        std::string key = read_string();
        emit(events_.key(key));
        skip_white_space();
        if (const int c = next(); c != ':')
            fail("object separator", unexpected(c) + "; expected ':'");
    }

    void read_literal(const char* rest)
    {
        for (const char* expected = rest; *expected != '\0'; ++expected) {
            if (next() != static_cast<unsigned char>(*expected))
                fail("value", "invalid literal");
        }
    }

    // --- numbers -----------------------------------------------------------------------------

    // Collects the characters a number may be made of and lets the library read them: a
    // character of that kind right after a number is a syntax error in any case.
    void read_number(char first)
    {
        std::string token(1, first);
        while (is_number_char(peek())) {
            if (token.size() == MAX_NUMBER_CHARS) {
                throw Json::out_of_range::create(
                    406, "number longer than " + std::to_string(MAX_NUMBER_CHARS) + " characters", nullptr);
            }
            token.push_back(static_cast<char>(next()));
        }
        Json number;
        try {
            number = Json::parse(token);
        } catch (const Json::parse_error& error) {
            // Where the library, reading the whole text, would have stopped within the number.
            examined_ = position() - token.size() + error.byte;
            fail("value", "invalid number");
        }
        if (number.is_number_unsigned()) {
            emit(events_.number_unsigned(number.get<Json::number_unsigned_t>()));
        } else if (number.is_number_integer()) {
            emit(events_.number_integer(number.get<Json::number_integer_t>()));
        } else {
            emit(events_.number_float(number.get<Json::number_float_t>(), token));
        }
    }

    // --- strings -----------------------------------------------------------------------------

    // The string whose opening quote was just read, decoded, up to its closing quote.
    std::string read_string()
    {
        std::string text;
        for (;;) {
            append_plain_run(text);
            const int c = next();
            if (c == '"') {
                give_back_spare_room(text);
                return text;
            }
            if (c == '\\') {
                read_escape(text);
            } else if (c == END) {
                fail("value", "invalid string: missing closing quote");
            } else if (c < 0x20) {
                fail("value", "invalid string: control character must be escaped");
            } else {
                read_multibyte(text, static_cast<std::uint8_t>(c));
            }
        }
    }

    // Appends the bytes that stand for themselves, up to the next one that does not.
    void append_plain_run(std::string& text)
    {
        while (peek() != END) {
            const char* run_end = at_;
            while (run_end < end_ && PLAIN[static_cast<unsigned char>(*run_end)])
                ++run_end;
            const std::size_t length = static_cast<std::size_t>(run_end - at_);
            make_room(text, length);
            text.append(at_, length);
            at_ = run_end;
            if (run_end < end_)
                return;
        }
    }

    // Grows `text` for `more` bytes. A long string takes room for all that may still come in one
    // step, so it is not copied again however long it gets; untouched room costs no memory.
    void make_room(std::string& text, std::size_t more)
    {
        const std::size_t needed = text.size() + more;
        if (needed <= text.capacity() || needed < RESERVE_FROM_BYTES)
            return;
        const std::size_t still_to_come = bound_ > position() ? bound_ - position() : 0;
        text.reserve(std::max(needed, text.size() + still_to_come));
    }

    // A string that took room for the rest of the text but ended well short of it gives back
    // what it does not use.
    static void give_back_spare_room(std::string& text)
    {
        if (text.capacity() >= RESERVE_FROM_BYTES && text.capacity() - text.size() > text.size())
            text.shrink_to_fit();
    }

    void read_escape(std::string& text)
    {
        const int c = next();
        switch (c) {
        case '"':
        case '\\':
        case '/':
            text.push_back(static_cast<char>(c));
            return;
        case 'b':
            text.push_back('\b');
            return;
        case 'f':
            text.push_back('\f');
            return;
        case 'n':
            text.push_back('\n');
            return;
        case 'r':
            text.push_back('\r');
            return;
        case 't':
            text.push_back('\t');
            return;
        case 'u':
            append_utf8(text, static_cast<char32_t>(read_escaped_code_point()));
            return;
        default:
            fail("value", "invalid string: forbidden character after backslash");
        }
    }

    // The code point of a \u escape whose "\u" was just read, joining a surrogate pair.
    std::uint32_t read_escaped_code_point()
    {
        const std::uint32_t first = read_hex4();
        if (first >= 0xDC00 && first <= 0xDFFF)
            fail("value", "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
        if (first < 0xD800 || first > 0xDBFF)
            return first;
        if (next() != '\\' || next() != 'u')
            fail("value", "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
        const std::uint32_t second = read_hex4();
        if (second < 0xDC00 || second > 0xDFFF)
            fail("value", "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    std::uint32_t read_hex4()
    {
        std::uint32_t value = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const int c = next();
            std::uint32_t nibble = 0;
            if (c >= '0' && c <= '9') {
                nibble = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                nibble = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                nibble = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                fail("value", "invalid string: '\\u' must be followed by 4 hex digits");
            }
            value = (value << 4) | nibble;
        }
        return value;
    }

    // A UTF-8 sequence whose lead byte was just read, checked as RFC 3629 allows it.
    void read_multibyte(std::string& text, std::uint8_t lead)
    {
        const Continuation allowed = continuation_of(lead);
        if (allowed.count == 0)
            fail("value", "invalid string: ill-formed UTF-8 byte");
        text.push_back(static_cast<char>(lead));
        for (int index = 0; index < allowed.count; ++index) {
            const int c = next();
            const int low = index == 0 ? allowed.first_low : 0x80;
            const int high = index == 0 ? allowed.first_high : 0xBF;
            if (c < low || c > high)
                fail("value", "invalid string: ill-formed UTF-8 byte");
            text.push_back(static_cast<char>(c));
        }
    }

    std::streambuf& input_;
    std::size_t bound_;
    JsonEvents& events_;
    std::vector<char> buffer_;
    const char* at_;
    const char* end_;
    std::size_t consumed_ = 0;  // bytes of the text before the buffer
    // Bytes up to and with the last one looked at (the end of the text counting as one), as the
    // library counts them for the position of an error.
    std::size_t examined_ = 0;
};

}  // namespace

bool read_json_events(std::streambuf& input, std::size_t max_text_bytes, JsonEvents& events)
{
    Reader reader(input, max_text_bytes, events);
    try {
        reader.read_document();
        return true;
    } catch (const Stopped&) {
        return false;
    }
}

}  // namespace ondrel
