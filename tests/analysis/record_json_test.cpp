/*
 * Runs record_text_to_json over a table of literals in Python's notation and compares the JSON
 * with the expected text, then checks that anything but one complete literal throws
 * record_parse_error.
 */
#include "disk/analysis/record_json.h"
#include "disk/record/record_errors.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;
using ondrel::record_text_to_json;

TEST(RecordTextToJson, ConvertsEveryKindOfLiteral)
{
    struct Case {
        const char* text;
        const char* json;  // compact dump, non-ASCII escaped
    };
    // Integers stay numbers as long as 64 bits hold them, up to 18446744073709551615 and down to
    // -9223372036854775808; one lower, or far above, they become strings so that no digit is lost.
    // nan gives null because JSON has no such number. Bytes become two hex digits each: the A in
    // the bytearray is 41.
    const Case cases[] = {
        {"'P4'", R"("P4")"},
        {R"("it's")", R"("it's")"},
        {R"('tab\there\n')", R"("tab\there\n")"},
        {"'caf\\xe9 \xe2\x82\xac'", R"("caf\u00e9 \u20ac")"},
        {"0", "0"},
        {"-42", "-42"},
        {"9223372036854775807", "9223372036854775807"},
        {"18446744073709551615", "18446744073709551615"},
        {"340282366920938463463374607431768211455", R"("340282366920938463463374607431768211455")"},
        {"-9223372036854775809", R"("-9223372036854775809")"},
        {"1.5", "1.5"},
        {"nan", "null"},
        {"True", "true"},
        {"False", "false"},
        {"None", "null"},
        {"[]", "[]"},
        {"[1, 'a', None]", R"([1,"a",null])"},
        {"()", "[]"},
        {"(7,)", "[7]"},
        {"(1, (2, 3))", "[1,[2,3]]"},
        {"{}", "{}"},
        {"bytearray(b'\\x00\\x1fA\\xff')", R"("001f41ff")"},
        {"b''", R"("")"},
        {"{'serial number': 'S1', 'flash id': [152, 60, 152, 179, 118, 114], 'ok': True}",
         R"({"serial number":"S1","flash id":[152,60,152,179,118,114],"ok":true})"},
        // Records keep the order of their keys as written, integer keys become decimal text.
        {"{'z': 1, 'a': 2, 5: {'raw': 4294967296, 'desc': 'Reallocated Sectors Count'}, 1: None}",
         R"({"z":1,"a":2,"5":{"raw":4294967296,"desc":"Reallocated Sectors Count"},"1":null})"},
        {"{'mcu version': bytearray(b'V1.0\\x00')}", R"({"mcu version":"56312e3000"})"},
    };
    for (const Case& c : cases) {
        // An indent of -1 keeps the dump on one line, and the last argument escapes non-ASCII
        // characters.
        EXPECT_EQ(record_text_to_json(c.text).dump(-1, ' ', true), c.json) << c.text;
    }
}

TEST(RecordTextToJson, RefusesWhatIsNoLiteral)
{
    // The last text starts with a valid record: what follows a literal is refused and not ignored.
    for (const char* text : {"", "{'a': ", "__import__('os')", "Get disk info fail!", "{'a': 1} trailing"}) {
        EXPECT_THROW(record_text_to_json(text), ondrel::record_parse_error) << text;
    }
}
