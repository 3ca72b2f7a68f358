/*
 * Holds parse_json_document to the behaviour of nlohmann's own parser, for valid and faulty texts
 * alike. Each text goes through both parsers, and the outcomes are reduced to strings so that
 * documents and errors compare the same way. Two further tests fix the handling of repeated keys
 * and of very long strings without relying on that comparison.
 */
#include "utils/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrel;
using Json = nlohmann::ordered_json;

namespace {

// What nlohmann's own parser makes of `text`: the document, or the kind, id and byte of its error.
struct Outcome {
    // One of the two stays empty: a parsed text leaves failure empty, and an error leaves dump
    // empty.
    std::string dump;
    std::string failure;
};

template <typename Parse>
Outcome outcome_of(const std::string& text, Parse parse)
{
    try {
        return {parse(text).dump(), ""};
    } catch (const nlohmann::json::parse_error& error) {
        // The message is left out here, so the wording of a syntax error may differ while its id
        // and byte may not.
        return {"", "parse_error " + std::to_string(error.id) + " at " + std::to_string(error.byte)};
    } catch (const nlohmann::json::exception& error) {
        return {"", "other " + std::to_string(error.id) + ": " + error.what()};
    }
}

}  // namespace

TEST(JsonDocument, GivesWhatTheLibraryParserGivesForEveryShapeAndFault)
{
    // The number 1e400 does not fit a double, so the library reports it as something other than a
    // parse_error and the second handler compares its message too.
    const std::vector<std::string> texts = {
        R"({"version": "1.0.0", "package type": "upgrade", "files": [{"product bins": {"a": "1", "b": "2",)"
        R"( "c": "3", "d": "4", "user bin": "QUJD", "loader bin": "REVG"}, "disk info": [{"x": true}, {}]}]}   )",
        R"({"b": 1, "a": 2, "b": 3, "c": {"b": [], "b": {"z": null}}})",  // repeated keys
        R"([1, -2, 3.5, 1e400, 18446744073709551615, -9223372036854775808, true, false, null, "\u00e9\ud83d\ude00"])",
        R"("just a text")",
        "42",
        "[]",
        "{}",
        R"([[[[{"deep": [[{}]]}]]]])",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"([1, 2)",
        "",
        "   ",
        R"({"a": "unterminated)",
        R"({"a": 1} {"b": 2})",
        "[1, 2] x",
        R"({"a": "\ud800"})",
        "{\"a\": \"tab\there\"}",
        "nul",
        "[01]",
    };
    for (const std::string& text : texts) {
        const Outcome expected = outcome_of(text, [](const std::string& t) { return Json::parse(t); });
        const Outcome built = outcome_of(text, [](const std::string& t) { return parse_json_document(t); });
        EXPECT_EQ(built.dump, expected.dump) << text;
        EXPECT_EQ(built.failure, expected.failure) << text;
    }
}

TEST(JsonDocument, KeepsKeyOrderAndTheFirstPlaceOfARepeatedKey)
{
    // The repeated z takes the later value 3 but keeps its place ahead of a, and the document has
    // two members, not three.
    const Json document = parse_json_document(R"({"z": 1, "a": 2, "z": 3})");
    ASSERT_EQ(document.size(), 2U);
    EXPECT_EQ(document.begin().key(), "z");
    EXPECT_EQ(document["z"], 3);
    EXPECT_EQ(document["a"], 2);
}

TEST(JsonDocument, TakesLongTextsWhole)
{
    // The text is 3 MiB long, and the single b at a known place would reveal a piece that was
    // lost, repeated or moved.
    std::string image(3 << 20, 'A');
    image[12345] = 'b';
    const Json document =
        parse_json_document(R"({"files": [{"product bins": {"user bin": ")" + image + R"("}, "disk info": []}]})");
    EXPECT_EQ(document["files"][0]["product bins"]["user bin"].get_ref<const std::string&>(), image);
}
