// A JSON text read as a stream takes exactly what the library's parser takes and gives the same
// document, whatever the size of the pieces the stream gives and wherever a piece boundary cuts a
// token, an escape or a UTF-8 sequence.
#include "utils/json_document.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrel;
using Json = nlohmann::ordered_json;

namespace {

// What became of a text: its document, or the kind of error the reading raised.
struct Outcome {
    std::string dump;
    std::string failure;
    bool operator==(const Outcome& other) const { return dump == other.dump && failure == other.failure; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << (outcome.failure.empty() ? outcome.dump.substr(0, 200) : outcome.failure);
}

template <typename Parse>
Outcome outcome_of(Parse parse)
{
    try {
        return {parse().dump(), ""};
    } catch (const json_too_deep&) {
        return {"", "too deep"};
    } catch (const Json::parse_error&) {
        return {"", "parse_error"};
    } catch (const Json::out_of_range&) {
        return {"", "out_of_range"};
    }
}

Outcome library(const std::string& text)
{
    return outcome_of([&] { return Json::parse(text); });
}

Outcome streamed(const std::string& text, std::size_t max_text_bytes = 0)
{
    std::istringstream input(text);
    return outcome_of(
        [&] { return parse_json_document(input, 0, max_text_bytes == 0 ? text.size() : max_text_bytes); });
}

// A string value of `length` characters, cycling through ASCII, escapes and UTF-8 of every
// length, so that piece boundaries fall inside each of them somewhere.
std::string mixed_string_literal(std::size_t length)
{
    static const std::vector<std::string> parts = {"plain text ",    "\\n",      "\\\"",         "\\u00e9",
                                                   "\\ud83d\\ude00", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                                   "\\/\\t",         "\\u0000"};
    std::string literal = "\"";
    for (std::size_t index = 0; literal.size() < length; ++index)
        literal += parts[index % parts.size()];
    return literal + "\"";
}

}  // namespace

TEST(JsonStreamReader, TakesWhatTheLibraryTakesAndRefusesWhatItRefuses)
{
    const std::vector<std::string> texts = {
        R"({"version": "1.0.0", "files": [{"product bins": {"user bin": "QUJD"}, "disk info": [{"x": true}, {}]}]}  )",
        R"({"b": 1, "a": 2, "b": 3, "c": {"b": [], "b": {"z": null}}})",
        R"([1, -2, 3.5, -0, 0.0, 1E+2, 2e-3, 18446744073709551615, 18446744073709551616, -9223372036854775808])",
        R"(["\u00e9\ud83d\ude00", "\u0000", "\"\\\/\b\f\n\r\t", "\u20AC", "\uFFFF"])",
        "\xef\xbb\xbf{\"bom\": 1}",
        "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf\"",
        "42",
        "[]",
        "{}",
        " \t\r\n[ ] ",
        R"("just a text")",
        "true",
        "false",
        "null",
        // numbers the library refuses or cannot hold
        "1e400",
        "-1e400",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[+1]",
        "[1-2]",
        "[0x10]",
        "[1.2.3]",
        // syntax
        "",
        "   ",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"([1, 2)",
        R"([1 2])",
        R"({"a": 1} {"b": 2})",
        "[1, 2] x",
        R"({1: 2})",
        "[,]",
        "[1,]",
        "{,}",
        "tru",
        "nul",
        "True",
        "[nan]",
        "/* c */ 1",
        "{\"a\": 1]",
        "[1}",
        // strings
        R"({"a": "unterminated)",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\ud800x")",
        R"("\x41")",
        R"("\u12")",
        R"("\u12G4")",
        "\"tab\there\"",
        "\"\x1f\"",
        "\"\x7f\"",
        // UTF-8 the library refuses: lone continuation, overlong forms, surrogates, beyond U+10FFFF, cut
        "\"\x80\"",
        "\"\xc0\xaf\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x9f\xbf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "\"\xe2\x82\"",
        "\"\xe2\x82",
        "\xef\xbb{}",
        "\xc3\xa9",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(streamed(text), library(text)) << text;
    }
}

TEST(JsonStreamReader, RefusesANulByteThatTheLibraryTakesForTheEnd)
{
    const std::string text("{\"a\": 18}\0 trailing bytes", 25);
    EXPECT_EQ(library(text).dump, R"({"a":18})");
    EXPECT_EQ(streamed(text).failure, "parse_error");
}

TEST(JsonStreamReader, GivesTheSameDocumentWhereverItsPiecesAreCut)
{
    // Strings longer than one piece of the reader, and one long enough to take its room at once.
    for (const std::size_t length : {std::size_t{70000}, std::size_t{200001}, std::size_t{3} << 20}) {
        const std::string text =
            R"({"first": [1, 2.5, "x"], "journal": )" + mixed_string_literal(length) + R"(, "after": {"n": null}})";
        const Outcome expected = library(text);
        ASSERT_TRUE(expected.failure.empty());
        EXPECT_EQ(streamed(text), expected) << length;
        // A bound that is too small only costs growth; one far too large only costs room.
        EXPECT_EQ(streamed(text, 1000), expected) << length;
        EXPECT_EQ(streamed(text, std::size_t{1} << 32), expected) << length;
    }
}

TEST(JsonStreamReader, AgreesWithTheLibraryOnDamagedTexts)
{
    const std::string original = R"({"serial number": "S1", "info": {"error": 0, "info": "a\u00e9\n\"q\"\u20ac"},)"
                                 R"( "list": [1, -2, 3.25e2, true, false, null, "\ud83d\ude00"], "jfs": {}})";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> place(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        for (int change = 0; change <= round % 3; ++change) {
            const std::size_t at = place(random);
            switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(byte(random));
                break;
            case 1:
                text.erase(at, 1);
                break;
            default:
                text.insert(at, 1, "{}[]\",:\\0e-"[random() % 11]);
                break;
            }
        }
        ASSERT_EQ(streamed(text), library(text)) << text;
    }
}

TEST(JsonStreamReader, ChecksTheNestingBeforeItBuilds)
{
    const std::string deep = std::string(50, '[') + std::string(50, ']');
    std::istringstream at_limit(deep);
    EXPECT_NO_THROW(parse_json_document(at_limit, 50, deep.size()));
    std::istringstream over(std::string(51, '[') + "1" + std::string(51, ']'));
    EXPECT_THROW(parse_json_document(over, 50, deep.size()), json_too_deep);
    // No bound: nested far deeper than a recursive reader could go, still read.
    const std::string very_deep = std::string(100000, '[') + std::string(100000, ']');
    std::istringstream unbounded(very_deep);
    EXPECT_NO_THROW(parse_json_document(unbounded, 0, very_deep.size()));
}
