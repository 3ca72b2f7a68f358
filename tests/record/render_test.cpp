// Rendering of record text, checked against how the equivalent literals print in Python.

#include "disk/record/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace ondrel;

namespace {

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(RecordTextRendering, TextsChooseQuotesAndEscapeNonPrintableCharacters)
{
    const TextCase cases[] = {
        {"plain", "serial number", "'serial number'"},
        {"empty", "", "''"},
        {"single quote inside", "it's", R"("it's")"},
        {"double quote inside", R"(say "hi")", R"('say "hi"')"},
        {"both quotes", R"(it's "x")", R"('it\'s "x"')"},
        {"backslash", R"(C:\dir\file)", R"('C:\\dir\\file')"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", R"('a\tb\nc\rd')"},
        {"ascii controls and delete", std::string("\0\x01\x1b\x7f", 4), R"('\x00\x01\x1b\x7f')"},
        {"latin-1 controls", "\xc2\x80\xc2\x9f", R"('\x80\x9f')"},
        {"no-break space and soft hyphen", "a\u00a0b\u00adc", R"('a\xa0b\xadc')"},
        {"letters beyond ascii", "Grüße, café", "'Grüße, café'"},
        {"cjk", "固件版本", "'固件版本'"},
        {"line and paragraph separators", "\u2028\u2029", R"('\u2028\u2029')"},
        {"ideographic space", "\u3000", R"('\u3000')"},
        {"format characters", "\u200b\ufeff", R"('\u200b\ufeff')"},
        {"private use", "\ue000\U000f0000", R"('\ue000\U000f0000')"},
        {"unassigned", "\u0378\U0002fffe", R"('\u0378\U0002fffe')"},
        {"noncharacter", "\uffff", R"('\uffff')"},
        {"emoji", "\U0001f600", "'\U0001f600'"},
        {"tag character", "\U000e0001", R"('\U000e0001')"},
        {"combining mark", "e\u0301", "'e\u0301'"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_record_text(Value(c.input)), c.expected);
    }
}

TEST(RecordTextRendering, IllFormedUtf8BecomesReplacementCharacters)
{
    // A cut-off sequence gives a single U+FFFD for the bytes that still fit together: e2 82 before
    // z is one. Bytes that cannot belong to a valid character are replaced one by one: a0 may not
    // follow ed, so ed a0 80 gives three, and c0 af gives two. The enclosing quote still depends
    // on the quotes in the text, whatever broken bytes stand beside them.
    const TextCase cases[] = {
        {"stray continuation byte", "a\x80z", "'a\ufffdz'"},
        {"byte that never starts a character", "\xff", "'\ufffd'"},
        {"truncated sequence", "a\xe2\x82z", "'a\ufffdz'"},
        {"truncated at the end", "a\xf0\x9f\x98", "'a\ufffd'"},
        {"overlong encoding", "\xc0\xaf", "'\ufffd\ufffd'"},
        {"encoded surrogate", "\xed\xa0\x80", "'\ufffd\ufffd\ufffd'"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "'\ufffd\ufffd\ufffd\ufffd'"},
        {"quote choice still sees the quote", "'\xff", "\"'\ufffd\""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_record_text(Value(c.input)), c.expected);
    }
}

TEST(RecordTextRendering, FloatsInShortestRoundTripForm)
{
    // Hexadecimal literals fix the exact bits of the finite nonzero values. Expected is the
    // shortest decimal that reads back as the same double: 0x1.3333333333334p-2 is one step above
    // the double for 0.3, so it needs 0.30000000000000004. Plain notation runs from 0.0001 to just
    // below 1e16: 9999999999999998.0 is plain, 1e+16 is not. Whole numbers in plain form get .0,
    // and exponents have at least two digits, as in 1e-05.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0x1.0000000000000p+0, "1.0"},
        {-0x1.0000000000000p+0, "-1.0"},
        {0x1.999999999999ap-4, "0.1"},
        {0x1.3333333333334p-2, "0.30000000000000004"},
        {0x1.5555555555555p-2, "0.3333333333333333"},
        {0x1.9000000000000p+6, "100.0"},
        {0x1.c6bf526340000p+49, "1000000000000000.0"},
        {0x1.1c37937e08000p+53, "1e+16"},
        {0x1.b69b4ba630f35p+56, "1.2345678901234568e+17"},
        {0x1.0000000000000p+53, "9007199254740992.0"},
        {0x1.0f0cf064dd592p+73, "1e+22"},
        {0x1.a36e2eb1c432dp-14, "0.0001"},
        {0x1.02c9dedbc309dp-13, "0.0001234"},
        {0x1.4f8b588e368f1p-17, "1e-05"},
        {0x1.421f5f40d8376p-23, "1.5e-07"},
        {-0x1.ac9a7b3b7302fp-996, "-2.5e-300"},
        {0x0.0000000000001p-1022, "5e-324"},
        {0x1.0000000000000p-1022, "2.2250738585072014e-308"},
        {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
        {0x1.81cd6c8b43958p+13, "12345.678"},
        {0x1.249ad2594c37dp+332, "1e+100"},
        {0x1.12e0be826d695p-33, "1.25e-10"},
        {0x1.c6bf52633ffffp+49, "999999999999999.9"},
        {0x1.1c37937e07fffp+53, "9999999999999998.0"},
        {0x1.921fb54442d18p+1, "3.141592653589793"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(render_record_text(Value(c.value)), c.expected);
    }
}

TEST(RecordTextRendering, ScalarsAndIntegersOfAnySize)
{
    // Booleans print as words although C++ converts them to integers, and a uint8_t prints as a
    // number although streams treat it as a character. The largest uint64 must not turn into -1.
    // Value::integer drops leading zeros and the sign of -0, unlike the double -0.0, which keeps
    // it.
    const struct {
        Value value;
        const char* expected;
    } cases[] = {
        {Value(), "None"},
        {Value(nullptr), "None"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(0), "0"},
        {Value(-57), "-57"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value(std::uint8_t{255}), "255"},
        {Value::integer("-000123456789012345678901234567890"), "-123456789012345678901234567890"},
        {Value::integer("-0"), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(render_record_text(c.value), c.expected);
    }
}

TEST(RecordTextRendering, ByteArrays)
{
    Bytes every_byte;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b)
        every_byte.push_back(static_cast<std::uint8_t>(b));
    // Holds both quotes, so it is enclosed in single quotes exactly as Python prints it.
    EXPECT_EQ(render_record_text(Value(every_byte)),
              R"(bytearray(b'\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13)"
              R"(\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJ)"
              R"(KLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f\x80\x81\x82\x83\x84\x85\x86\x87\x88)"
              R"(\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f)"
              R"(\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf\xb0\xb1\xb2\xb3\xb4\xb5\xb6)"
              R"(\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd)"
              R"(\xce\xcf\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf\xe0\xe1\xe2\xe3\xe4)"
              R"(\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb)"
              R"(\xfc\xfd\xfe\xff'))");
    EXPECT_EQ(render_record_text(Value::bytes("")), "bytearray(b'')");
    // With only double quotes inside, single quotes enclose the bytes and nothing needs an escape.
    EXPECT_EQ(render_record_text(Value::bytes(R"(say "x")")), R"(bytearray(b'say "x"'))");
    // Only the enclosing quote is escaped.
    EXPECT_EQ(render_record_text(Value::bytes("it's")), R"(bytearray(b"it's"))");
    // Non-ASCII bytes are never shown as characters, even when they form valid UTF-8.
    EXPECT_EQ(render_record_text(Value::bytes("é")), R"(bytearray(b'\xc3\xa9'))");
}

TEST(RecordTextRendering, ListsTuplesAndRecords)
{
    // A tuple of one keeps its comma, as in (7,), to differ from a value in parentheses. Integer
    // keys print bare and text keys quoted, so 1 and '1' stay apart, and a key may lie past 64
    // bits. The mcu version passes its length of 8 to keep the four NULs, which are rendered and
    // not trimmed.
    const struct {
        Value value;
        const char* expected;
    } cases[] = {
        {Value::list(), "[]"},
        {Value::list({1, "a", nullptr, 2.5, true}), "[1, 'a', None, 2.5, True]"},
        {Value::tuple(), "()"},
        {Value::tuple({7}), "(7,)"},
        {Value::tuple({7, 8}), "(7, 8)"},
        {Value::list({Value::tuple({Value::tuple({})}), Value::list({Value::list()})}), "[((),), [[]]]"},
        {Value(Record()), "{}"},
        {Value(Record{{"status", "running"}, {"progress", 99}}), "{'status': 'running', 'progress': 99}"},
        {Value(Record{{"status", "blocking"}, {"start", 0}, {"end", 98}, {"time", 14}}),
         "{'status': 'blocking', 'start': 0, 'end': 98, 'time': 14}"},
        {Value(Record{{0, Record{{1, Value::list({10, 11})}}}, {-3, "x"}, {"it's", Record()}}),
         R"({0: {1: [10, 11]}, -3: 'x', "it's": {}})"},
        {Value(Record{{BigInteger::from_decimal("123456789012345678901234567890").value(), 1}}),
         "{123456789012345678901234567890: 1}"},
        {Value(Record{{"mcu version", Value::bytes(std::string("V1.2\0\0\0\0", 8))}}),
         R"({'mcu version': bytearray(b'V1.2\x00\x00\x00\x00')})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(render_record_text(c.value), c.expected);
    }
}

TEST(RecordTextRendering, EntriesKeepTheOrderOfFirstInsertion)
{
    Record record;
    // Setting zeta again replaces its value in place; the entry does not move to the end.
    record.set("zeta", 1).set("alpha", 2).set(5, 3).set("zeta", 4);
    EXPECT_EQ(render_record_text(record), "{'zeta': 4, 'alpha': 2, 5: 3}");

    Record large;
    // Keys go in from 40 down to 1, odd ones as integers and even ones as texts, so neither
    // sorting upwards nor grouping by kind could give the expected order. Setting 39 again
    // afterwards must leave it second, right after '40'.
    for (int i = 40; i > 0; --i)
        large.set(i % 2 ? Key(i) : Key(std::to_string(i)), i);
    large.set(39, "last");
    std::string rendered = render_record_text(large);
    // Just the two ends are compared: the first 33 characters are three entries, the last 15 are
    // two entries with the closing brace.
    EXPECT_EQ(rendered.substr(0, 33), "{'40': 40, 39: 'last', '38': 38, ") << rendered;
    EXPECT_EQ(rendered.substr(rendered.size() - 15), ", '2': 2, 1: 1}") << rendered;
}

}  // namespace
