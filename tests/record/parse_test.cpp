// Reading record text: literals only, the renderer's output and the usual literal variants.

#include "disk/record/parse.h"
#include "disk/record/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ondrel;

namespace {

// A record shaped like the answers of the information jobs.
Record sample_record()
{
    // Integer keys with nested records here and text keys below, so both kinds of key go through
    // the round trip.
    Record smart;
    smart.set(1, Record{{"flag", 15},
                        {"nominal", 100},
                        {"worst", 100},
                        {"raw", 281474976710655LL},
                        {"desc", "Raw Read Error Rate"}});
    smart.set(194, Record{{"flag", 34}, {"nominal", 70}, {"worst", 45}, {"raw", 30}, {"desc", "Temperature"}});
    // The values include an integer past 64 bits, a tuple inside a tuple and control characters.
    // The mcu version passes its length of 8, because a plain C string would end at the NUL after
    // V1.
    Record record;
    record.set("type", "NVME")
        .set("standard smart", std::move(smart))
        .set("flash id", Value::list({0x98, 0x3c, 0x98, 0xb3, 0x76}))
        .set("board config", "it's \"quoted\"\tM")
        .set("mcu version", Value::bytes(std::string("V1\0'\"\\\xff\n", 8)))
        .set("TCG OPAL support or not", false)
        .set("vpd", nullptr)
        .set("ratio", 0.1)
        .set("huge", Value::integer("-98765432109876543210987654321"))
        .set("die", Value::list({Record{{"Channel", 0}, {"CE", 1}, {"LUN", 2}}}))
        .set("pair", Value::tuple({Value::tuple({1}), Value::tuple()}))
        .set("log", "line 1\r\nline 2 \u00e9\u2028\U0001f600\x01");
    return record;
}

TEST(RecordTextParsing, RenderedRecordsReadBackUnchanged)
{
    const Record record = sample_record();
    const std::string text = render_record_text(record);
    const Record parsed = parse_record(text);
    EXPECT_EQ(parsed, record);
    // Comparing the text as well catches a change of order or notation that equality might let
    // through.
    EXPECT_EQ(render_record_text(parsed), text);
}

TEST(RecordTextParsing, RenderedScalarsReadBackUnchanged)
{
    // The doubles include the smallest and the largest finite magnitudes. The largest uint64 lies
    // above the int64 range, and the long text mixes NUL, unprintable characters, both quotes and
    // a backslash.
    const Value values[] = {
        Value(0.1),
        Value(-0.0),
        Value(5e-324),
        Value(1.7976931348623157e308),
        Value(1e16),
        Value(1.5e-7),
        Value(std::numeric_limits<double>::infinity()),
        Value(-std::numeric_limits<double>::infinity()),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(std::numeric_limits<std::uint64_t>::max()),
        Value(std::string(1, '\0') + "\x7f\u00ad\u2028\ue000\U0010ffff'\"\\"),
        Value::bytes("'"),
        Value::bytes("\"'"),
    };
    for (const Value& value : values) {
        const std::string text = render_record_text(value);
        SCOPED_TRACE(text);
        const Value parsed = parse_record_text(text);
        EXPECT_EQ(parsed, value);
        EXPECT_EQ(render_record_text(parsed), text);
    }
    // NaN is unequal even to itself, and -0.0 equals 0.0 as a double, so these two need checks of
    // their own.
    EXPECT_TRUE(std::isnan(parse_record_text("nan").as_double()));
    EXPECT_TRUE(std::signbit(parse_record_text("-0.0").as_double()));
}

// Input and the rendering of what it reads as.
struct AcceptCase {
    std::string input;
    std::string expected;
};

TEST(RecordTextParsing, AcceptsTheLiteralVariants)
{
    // A single value in parentheses is just that value; the comma makes the tuple. A repeated key
    // keeps its first place and takes the last value, so 'a' goes from 1 to 3 and stays in front.
    // Leading zeros are fine in 000 and 007.5, though 007 is refused below. Octal \101 is 65, the
    // letter A, and \777 is 511, U+01FF. Escaped surrogates are not joined into a pair: each half
    // becomes U+FFFD. 1e400 overflows to inf and 1e-400 falls to 0.0.
    const AcceptCase cases[] = {
        {" \t\n{ 'a' :1 ,\r\n 'b':[ 1 , 2 , ] , } \f", "{'a': 1, 'b': [1, 2]}"},
        {"{1: 2,}", "{1: 2}"},
        {"(1)", "1"},
        {"((('x')))", "'x'"},
        {"(1,)", "(1,)"},
        {"( 1 , 2 , )", "(1, 2)"},
        {"()", "()"},
        {"{'a': 1, 'b': 2, 'a': 3}", "{'a': 3, 'b': 2}"},
        {"{1: 'int', '1': 'text'}", "{1: 'int', '1': 'text'}"},
        {"-5", "-5"},
        {"- 5", "-5"},
        {"+5", "5"},
        {"-0", "0"},
        {"000", "0"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"99999999999999999999999999", "99999999999999999999999999"},
        {"1.", "1.0"},
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"1e5", "100000.0"},
        {"1E-5", "1e-05"},
        {"1.e2", "100.0"},
        {"007.5", "7.5"},
        {"0.1000000000000000055511151231257827", "0.1"},
        {"1e400", "inf"},
        {"-1e400", "-inf"},
        {"1e-400", "0.0"},
        {"-inf", "-inf"},
        {"+ inf", "inf"},
        {"True", "True"},
        {"[None, False]", "[None, False]"},
        {R"("it's")", R"("it's")"},
        {R"('it\'s')", R"("it's")"},
        {R"("\"")", R"('"')"},
        {R"('\a\b\f\v\0\12\101\x41\u00e9\U0001F600')", "'\\x07\\x08\\x0c\\x0b\\x00\\nAA\u00e9\U0001f600'"},
        {R"('\777')", "'\u01ff'"},
        {R"('\ud800\udc00')", "'\ufffd\ufffd'"},
        {"'Gr\u00fc\u00dfe'", "'Gr\u00fc\u00dfe'"},
        {"'a\xffz'", "'a\ufffdz'"},
        {"'tab\there'", R"('tab\there')"},
        {"b'abc'", "bytearray(b'abc')"},
        {R"(B"\x00\377\'")", R"(bytearray(b"\x00\xff'"))"},
        {"bytearray( b'' )", "bytearray(b'')"},
        {R"(bytearray(b"\t\\"))", R"(bytearray(b'\t\\'))"},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            EXPECT_EQ(render_record_text(parse_record_text(c.input)), c.expected);
        } catch (const record_parse_error& error) {
            // Turns a refusal into a failure of this row, so the remaining rows still run.
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(RecordTextParsing, IntegersKeepTheirKindAndSize)
{
    // int64 ends at 2^63 - 1 = 9223372036854775807 but reaches one further below zero. The sign
    // therefore has to be weighed with the digits: 9223372036854775808 is a big integer, while the
    // same digits after a minus still fit.
    EXPECT_EQ(parse_record_text("9223372036854775807").as_int(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(parse_record_text("-9223372036854775808").is_big_int());
    EXPECT_TRUE(parse_record_text("9223372036854775808").is_big_int());
    EXPECT_TRUE(parse_record_text("-9223372036854775809").is_big_int());
    const Record keyed = parse_record("{-1: 'x', 18446744073709551616: 'y'}");
    EXPECT_EQ(keyed.at(-1).as_text(), "x");
    EXPECT_EQ(keyed.at(BigInteger::from_decimal("18446744073709551616").value()).as_text(), "y");
    EXPECT_TRUE(parse_record_text("1.0").is_double());
    EXPECT_TRUE(parse_record_text("1").is_int());
}

// Input, a part of the expected reason and the expected offset.
struct RejectCase {
    // The position is a byte offset from 0; where a token is missing at the end of the input it
    // equals the text's length, as 5 for an unclosed [1, 2.
    std::string input;
    std::string reason;
    std::size_t position;
};

TEST(RecordTextParsing, RejectsEverythingButLiterals)
{
    // Names, calls, operators and the string prefixes f and u are refused. In {'a':
    // os.system('ls')} the error points at offset 6, the o of os. A word is read whole before it
    // is judged, so Truex fails as one word instead of giving True with an x left over. A sign
    // takes one number: the second minus of --5 fails at offset 1.
    const RejectCase cases[] = {
        {"__import__('os').system('ls')", "'__import__' is not a literal", 0},
        {"{'a': os.system('ls')}", "'os' is not a literal", 6},
        {"print('x')", "not a literal", 0},
        {"lambda: 0", "not a literal", 0},
        {"f'{x}'", "not a literal", 0},
        {"u'x'", "not a literal", 0},
        {"{**x}", "unexpected '*'", 1},
        {"[1, 2] + [3]", "unexpected '+' after the value", 7},
        {"1 if True else 2", "unexpected 'i' after the value", 2},
        {"'a' 'b'", "after the value", 4},
        {"bytearray(5)", "bytearray takes a byte array literal", 10},
        {"bytearray(b'x'", "')' closing bytearray( expected, found the end", 14},
        {"Truex", "'Truex' is not a literal", 0},
        {"--5", "a number expected after the sign", 1},
        {"-True", "a number expected after the sign", 1},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            parse_record_text(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const record_parse_error& error) {
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
            EXPECT_EQ(error.position(), c.position) << error.what();
        }
    }
}

TEST(RecordTextParsing, RejectsMalformedLiterals)
{
    // An unterminated text is reported at its opening quote, and a bad escape at its backslash.
    // Two rows differ: a backslash at the very end is itself the position, and \400, which is 256
    // and too large for a byte, gives offset 6, just past its digits. The sign is not part of the
    // digits, so -01 fails at 1. Record keys are limited to texts and integers, which also rules
    // out True and None.
    const RejectCase cases[] = {
        {"", "a value expected, found the end", 0},
        {"   ", "a value expected, found the end", 3},
        {"[1, 2", "',' or ']' expected, found the end", 5},
        {"[1, 2))", "',' or ']' expected, found ')'", 5},
        {"[1,,2]", "unexpected ','", 3},
        {"[,]", "unexpected ','", 1},
        {"(,)", "unexpected ','", 1},
        {"(1 2)", "',' or ')' expected", 3},
        {"{'a' 1}", "':' after a record key expected", 5},
        {"{'a': 1", "',' or '}' expected, found the end", 7},
        {"{1, 2}", "':' after a record key expected, found ','", 2},
        {"{[1]: 2}", "a record key must be a text or an integer, not a list", 1},
        {"{None: 1}", "not None", 1},
        {"{True: 1}", "not a boolean", 1},
        {"{1.5: 1}", "not a float", 1},
        {"]", "unexpected ']'", 0},
        {"'abc", "unterminated text", 0},
        {"['a\nb']", "unterminated text", 1},
        {"'abc\\", "unterminated text", 4},
        {R"('\q')", R"(invalid escape sequence \q)", 1},
        {R"('\N{DASH}')", R"(invalid escape sequence \N)", 1},
        {R"('\x4')", R"(truncated \x escape)", 1},
        {R"('\u12')", R"(truncated \u escape)", 1},
        {R"('\U00110000')", "beyond U+10FFFF", 1},
        {R"(b'\u1234')", R"(invalid escape sequence \u)", 2},
        {R"(b'\400')", R"(octal escape above \377)", 6},
        {"b'\u00e9'", "only ASCII characters", 2},
        {"b'abc", "unterminated byte array", 1},
        {"007", "leading zeros", 0},
        {"-01", "leading zeros", 1},
        {"1_000", "invalid number", 0},
        {"0x10", "invalid number", 0},
        {"1j", "invalid number", 0},
        {"1e", "invalid number", 0},
        {"1e+", "invalid number", 0},
        {"1.5.3", "invalid number", 0},
        {".", "unexpected '.'", 0},
        {"\x01", "unexpected byte 0x01", 0},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            parse_record_text(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const record_parse_error& error) {
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
            EXPECT_EQ(error.position(), c.position) << error.what();
        }
    }
}

TEST(RecordTextParsing, EveryProperPrefixOfARecordIsRejected)
{
    const std::string text = render_record_text(sample_record());
    // Length 0 is the empty input, and the loop stops one short of the full text. The record's
    // closing brace comes last, so a cut anywhere leaves it open.
    for (std::size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(text.substr(0, length));
        EXPECT_THROW(parse_record_text(text.substr(0, length)), record_parse_error);
    }
}

TEST(RecordTextParsing, NestingIsBounded)
{
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(parse_record_text(nested(200, '[', ']')));
    EXPECT_NO_THROW(parse_record_text(nested(200, '(', ')')));
    EXPECT_THROW(parse_record_text(nested(201, '[', ']')), record_parse_error);

    std::string deep_records;
    for (int i = 0; i < 201; ++i)
        deep_records += "{1: ";
    EXPECT_THROW(parse_record_text(deep_records), record_parse_error);

    // A million open brackets must stop at the limit with the nesting error; recursing for each
    // one could exhaust the stack. For { the nested opener stands where a key belongs, so the
    // depth has to be checked before the kind of key. Parentheses count too, although they build
    // no tuple on their own.
    for (char open : {'[', '(', '{'}) {
        try {
            parse_record_text(std::string(1'000'000, open));
            ADD_FAILURE() << "accepted";
        } catch (const record_parse_error& error) {
            EXPECT_NE(error.reason().find("nesting deeper than 200 levels"), std::string::npos) << error.what();
        }
    }
    RecordTextLimits shallow;
    // A number takes no level of its own: [[1]] is two deep, [[[1]]] three.
    shallow.max_depth = 2;
    EXPECT_NO_THROW(parse_record_text("[[1]]", shallow));
    EXPECT_THROW(parse_record_text("[[[1]]]", shallow), record_parse_error);
}

TEST(RecordTextParsing, LengthIsBounded)
{
    RecordTextLimits small;
    // Trailing blanks count: [1, 2] with two spaces is exactly 8 bytes, while [1, 2, 3] is 9.
    small.max_length = 8;
    EXPECT_NO_THROW(parse_record_text("[1, 2]  ", small));
    EXPECT_THROW(parse_record_text("[1, 2, 3]", small), record_parse_error);
}

TEST(RecordTextParsing, LargeRecordsWithRepeatedKeysReadInLinearTime)
{
    std::string text = "{";
    // Each key comes four times, 50,000 entries apart: key 0 gets 0, 50,000, 100,000 and 150,000,
    // and the last one stays. Searching all stored keys for each entry would cost up to 200,000 x
    // 50,000 = 10 billion comparisons.
    for (int i = 0; i < 200'000; ++i)
        text += std::to_string(i % 50'000) + ": " + std::to_string(i) + ", ";
    text += "}";
    const Record record = parse_record(text);
    ASSERT_EQ(record.size(), 50'000u);
    EXPECT_EQ(record.entry(0).key.as_int(), 0);
    EXPECT_EQ(record.at(0).as_int(), 150'000);
    EXPECT_EQ(record.at(49'999).as_int(), 199'999);
}

TEST(RecordTextParsing, ParseRecordWantsARecord)
{
    // A valid literal that is not a record raises the same error type as malformed text.
    EXPECT_THROW(parse_record("[1]"), record_parse_error);
    EXPECT_EQ(parse_record("{}").size(), 0u);
}

}  // namespace
