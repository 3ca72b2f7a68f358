// A JSON string's inside written piece by piece against the JSON library's escaping of the
// whole text, UTF-8 sequences cut at every place and ill-formed bytes included.
#include "utils/json_string_stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// The JSON library's string literal of the whole text (ill-formed UTF-8 replaced), without its quotes.
std::string escaped_whole(const std::string& text)
{
    const std::string literal = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return literal.substr(1, literal.size() - 2);
}

// The text handed over in pieces of the given lengths (the rest in a last piece).
std::string escaped_in_pieces(const std::string& text, const std::vector<std::size_t>& lengths)
{
    std::string out;
    JsonStringBodyStream stream([&out](std::string_view escaped) { out.append(escaped); });
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        const std::size_t taken = std::min(length, text.size() - at);
        stream.write(std::string_view(text).substr(at, taken));
        at += taken;
    }
    stream.write(std::string_view(text).substr(at));
    stream.finish();
    return out;
}

struct TextCase {
    const char* name;
    std::string text;
};

const TextCase TEXT_CASES[] = {
    {"ascii and escapes", "line\n\t\"quoted\" back\\slash \x01\x1f\x7f end"},
    {"two three and four byte sequences", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
    {"sequence cut by a letter",
     "a\xc3"
     "b\xe2\x82"
     "c\xf0\x9f\x98"
     "d"},
    {"lone continuation bytes", "\x80\x80\xbf\xbf\x80\x81\x82\x83\x84 x \x80"},
    {"overlong forms and surrogates", "\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf8\x88\x80\x80\x80 \xff\xfe"},
    {"lead bytes one after another", "\xc3\xe2\xf0\xc3\xa9\xe2\x82\xf0\x9f\x98\x80"},
    {"beyond the last code point", "\xf4\x90\x80\x80 \xf5\x80\x80\x80"},
    {"unfinished at the end", "end \xf0\x9f\x98"},
    {"continuation run after a lead", "\xe2\x82\xac\x80\x80\x80\x80\xc3\xa9"},
};

void PrintTo(const TextCase& text_case, std::ostream* out)
{
    *out << text_case.name;
}

class JsonStringBodyStreamCut : public ::testing::TestWithParam<TextCase> {};

}  // namespace

// Every cut into two pieces, and every cut into pieces of one byte.
TEST_P(JsonStringBodyStreamCut, AnyCutGivesTheWholeTextsEscaping)
{
    const std::string& text = GetParam().text;
    const std::string expected = escaped_whole(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(escaped_in_pieces(text, {cut}), expected) << "cut at " << cut;
    EXPECT_EQ(escaped_in_pieces(text, std::vector<std::size_t>(text.size(), 1)), expected) << "single bytes";
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonStringBodyStreamCut, ::testing::ValuesIn(TEXT_CASES),
                         [](const ::testing::TestParamInfo<TextCase>& param_info) {
                             std::string name = param_info.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Random bytes, mostly outside ASCII, in random pieces.
TEST(JsonStringBodyStream, RandomBytesInRandomPiecesGiveTheWholeTextsEscaping)
{
    std::mt19937 random(30);
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 2000, '\0');
        for (char& c : text)
            c = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        std::vector<std::size_t> lengths;
        for (std::size_t total = 0; total < text.size(); total += lengths.back())
            lengths.push_back(random() % 9);
        ASSERT_EQ(escaped_in_pieces(text, lengths), escaped_whole(text)) << "round " << round;
    }
}

TEST(JsonStringBodyStream, NothingWrittenGivesNothing)
{
    EXPECT_EQ(escaped_in_pieces("", {}), "");
    EXPECT_EQ(escaped_in_pieces("", {0, 0}), "");
}
