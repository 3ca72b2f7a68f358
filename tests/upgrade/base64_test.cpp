/*
 * Checks the Base64 decoder and encoder with known texts, with round trips and with damaged input.
 * Long texts are tested both plain and broken up by skipped characters, and both forms must give
 * the same bytes. The decoder that hands out pieces is measured against the one that returns
 * everything at once, for its output as well as its refusals.
 */
#include "upgrade/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace ondrel;

namespace {
Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
}  // namespace

TEST(Base64, DecodesStandardTextAndSkipsCharactersOutsideTheAlphabet)
{
    // Vectors of RFC 4648, section 10.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYmFy\r\n", "foobar"},
        {" Zm9v YmE= ", "fooba"},
        {"Zm9v*Ym%Fy", "foobar"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(decode_base64(text), bytes_of(decoded)) << text;
    }
    // Covers the last two characters of the alphabet: "+", "/" and "8" are 62, 63 and 60, whose
    // bits 111110 111111 1111(00) make 0xFB 0xFF.
    EXPECT_EQ(decode_base64("+/8="), (Bytes{0xFB, 0xFF}));
}

TEST(Base64, RejectsWrongPadding)
{
    // The cases are padding that is missing, short or too long, padding after a full group, a lone
    // character (six bits make no byte), data after or inside the padding, and padding without
    // data.
    for (const char* text : {"Zg", "Zg=", "Zm8", "Zm8==", "Zm9v=", "Z", "Zg==Zg==", "Zg=a=", "===="}) {
        EXPECT_THROW(decode_base64(text), base64_error) << text;
    }
}

TEST(Base64, RefusesAnImageLargerThanTheLimitBeforeDecoding)
{
    // The limit counts decoded bytes and is inclusive: eight characters give six bytes, so 5
    // refuses and 6 accepts.
    EXPECT_THROW(decode_base64("Zm9vYmFy", 5), base64_error);
    EXPECT_EQ(decode_base64("Zm9vYmFy", 6).size(), 6U);
}

TEST(Base64, EncodingReadsBackForEveryTailLength)
{
    // Sizes 0 to 69 meet each remainder of three many times. The factor 37 is odd, so no byte
    // value repeats within a buffer and a misplaced byte shows.
    for (std::size_t size = 0; size < 70; ++size) {
        Bytes data(size);
        for (std::size_t index = 0; index < size; ++index) {
            data[index] = static_cast<std::uint8_t>(index * 37 + 11);
        }
        EXPECT_EQ(decode_base64(encode_base64(data)), data) << size;
    }
    // A round trip would also pass if both directions shared a mistake, so the encoder is held to
    // a known text too.
    EXPECT_EQ(encode_base64(bytes_of("fooba")), "Zm9vYmE=");
}

TEST(Base64, LongTextsDecodeAlikeWhetherPlainOrBrokenUp)
{
    Bytes data(3000);
    for (std::size_t index = 0; index < data.size(); ++index) {
        data[index] = static_cast<std::uint8_t>(index * 13 + 5);
    }
    // 2999 bytes are 999 groups of three and two bytes more, which makes 4000 characters with one
    // "=".
    const std::string plain = encode_base64(Bytes(data.begin(), data.end() - 1));  // ends in "="
    std::string wrapped;
    for (std::size_t index = 0; index < plain.size(); ++index) {
        wrapped += plain[index];
        // Lines of 76 characters break between groups, as 76 is a multiple of four. The space
        // after index 1001 falls inside a group, two characters in.
        if (index % 76 == 75 || index == 1001) {
            wrapped += index == 1001 ? " " : "\r\n";
        }
    }
    const Bytes expected(data.begin(), data.end() - 1);
    EXPECT_EQ(decode_base64(plain), expected);
    EXPECT_EQ(decode_base64(wrapped), expected);
    EXPECT_EQ(decode_base64(plain, expected.size()), expected);
    EXPECT_THROW(decode_base64(plain, expected.size() - 1), base64_error);
    // Skipped characters do not count against the limit: the wrapped text is longer but decodes to
    // the same 2999 bytes.
    EXPECT_EQ(decode_base64(wrapped, expected.size()), expected);

    // Faults at the end of a long text, or after a padding in its middle.
    for (const char* tail : {"Zg=", "Z===", "Zg=a", "Zm9v="}) {
        // The first 400 characters are 100 whole groups without padding, so each tail starts on a
        // group boundary and is the only fault.
        EXPECT_THROW(decode_base64(plain.substr(0, 400) + tail), base64_error) << tail;
    }
    EXPECT_THROW(decode_base64(plain.substr(0, 400) + "Zg==" + plain.substr(0, 400)), base64_error);
    EXPECT_EQ(decode_base64(plain.substr(0, 400) + "Zg==\n"), decode_base64(plain.substr(0, 400) + "Zg=="));
}

TEST(Base64, DecodingInPiecesGivesTheWholeDecodingAndTheSameRefusals)
{
    Bytes data(3000);
    for (std::size_t index = 0; index < data.size(); ++index) {
        data[index] = static_cast<std::uint8_t>(index * 29 + 3);
    }
    std::string wrapped;  // skipped characters everywhere, so pieces do not fall on groups of the text
    for (const char c : encode_base64(Bytes(data.begin(), data.end() - 2))) {
        wrapped += c;
        // Seven shares no factor with four, so the breaks land at changing places within the
        // groups: a space at 7 and 14 characters, a line break at 21.
        if (wrapped.size() % 7 == 0)
            wrapped += wrapped.size() % 3 == 0 ? "\r\n" : " ";
    }
    const auto in_pieces = [](const std::string& text, std::size_t piece_bytes) {
        Bytes joined;
        std::size_t largest = 0;
        decode_base64_in_pieces(text, piece_bytes, [&](const std::uint8_t* bytes, std::size_t length) {
            joined.insert(joined.end(), bytes, bytes + length);
            largest = std::max(largest, length);
        });
        // A group decodes to as many as three bytes, so a piece may exceed the requested size by
        // that much.
        EXPECT_LE(largest, piece_bytes + 3) << piece_bytes;
        return joined;
    };
    for (const std::size_t piece_bytes : {1, 2, 3, 4, 5, 64, 1000, 100000}) {
        EXPECT_EQ(in_pieces(wrapped, piece_bytes), decode_base64(wrapped)) << piece_bytes;
        EXPECT_EQ(in_pieces("Zm9v YmE=", piece_bytes), bytes_of("fooba")) << piece_bytes;
    }
    // The text is judged whole before any piece goes out.
    for (const std::string& text : {wrapped + "Zg=", wrapped.substr(0, 40) + "Zg==" + wrapped, std::string("Z")}) {
        // The first text is faulty only at its end, after thousands of good characters; a decoder
        // that checked as it went would have handed out pieces by then.
        bool took = false;
        EXPECT_THROW(decode_base64_in_pieces(text, 3, [&](const std::uint8_t*, std::size_t) { took = true; }),
                     base64_error);
        EXPECT_FALSE(took);
    }
}
