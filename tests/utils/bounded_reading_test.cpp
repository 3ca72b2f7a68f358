// Reading files that may be hostile: only regular files, never more than the cap, and JSON that is
// checked for depth and whose every parser failure names the file without quoting the text.
#include "crypto_test_support.h"

#include "utils/bounded_json.h"
#include "utils/disk_cipher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using namespace ondrel;
using namespace ondrel::test;
using Json = nlohmann::ordered_json;

namespace {

std::string nested_arrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth)
{
    // The innermost value is a plain 0, so a depth of 2 gives {"a":{"a":0}} and only the objects
    // count as levels.
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += "{\"a\":";
    }
    return text + "0" + std::string(depth, '}');
}

// How deep the first element of every array (or member "a" of every object) goes.
std::size_t depth_of(const Json& document)
{
    std::size_t depth = 0;
    for (const Json* level = &document; level->is_array() || level->is_object(); ++depth) {
        // An empty container has no child to step into, so it is counted here. For [[]] the outer
        // array brings the count to 1 and the empty inner one returns 2.
        if (level->empty()) {
            return depth + 1;
        }
        level = level->is_array() ? &level->front() : &level->at("a");
    }
    // Reached when the walk ends on a value that is no container, such as the 0 inside nested
    // objects; that value adds no level.
    return depth;
}

// The file_read_error `read` raises, or a failure when it raises none or another kind.
template <typename Read>
std::string failure_of(Read read)
{
    try {
        read();
    } catch (const file_read_error& error) {
        return error.what();
    }
    // ADD_FAILURE records the failure but does not leave the function, so an empty text is
    // returned and the caller's searches for a message fail as well.
    ADD_FAILURE() << "no file_read_error";
    return {};
}

}  // namespace

TEST(BoundedFile, RefusesWhatIsNotARegularFileOrHoldsMoreThanTheCap)
{
    const TemporaryFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    const auto over = folder.path() / "over";
    // One byte more than the cap of 100 used below, the smallest excess that must be refused.
    write_file(over, std::string(101, 'x'));
    struct Case {
        std::filesystem::path path;
        std::size_t cap;
        const char* says;
    };
    const Case cases[] = {
        {fifo, 100, "not a regular file"},
        {"/dev/zero", 100, "not a regular file"},
        {folder.path(), 100, "not a regular file"},
        {over, 100, "larger than the 100 bytes"},
        {"/proc/self/maps", 64, "larger than the 64 bytes"},  // says size 0, holds more: read up to the cap only
        {folder.path() / "missing", 100, "No such file"},
    };
    for (const Case& c : cases) {
        // Both the path and the reason are looked for, since a message with only one of them would
        // not tell a user which file to look at or why.
        const std::string message = failure_of([&] { read_bounded_file(c.path, c.cap); });
        EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST(BoundedFile, ReadsAFileOfExactlyTheCapWhole)
{
    const TemporaryFolder folder;
    const auto path = folder.path() / "at-cap";
    // The differing last byte shows that the byte at the cap itself is read, which a plain run of
    // x would not make visible.
    write_file(path, std::string(99, 'x') + "y");
    EXPECT_EQ(to_text(read_bounded_file(path, 100)), std::string(99, 'x') + "y");
    // With a cap far above the file's size the result must have the size of the file, not that of
    // the cap or of a read buffer.
    EXPECT_EQ(read_bounded_file(path, 100 + 65536).size(), 100U);
    EXPECT_FALSE(read_bounded_file("/proc/self/maps", 1 << 24).empty()) << "a size the system does not know";
}

TEST(BoundedJson, HostileTextsFailNamingTheSourceWithoutQuotingIt)
{
    struct Case {
        std::string text;
        const char* says;
    };
    // Depth is counted across arrays and objects together: the mixed case has one object, one
    // array and 200 more objects, 202 levels in all. Byte 200 in the first depth message is the
    // zero-based place of the 201st bracket. The number 1e999 is too large for a double, and the
    // byte 0xff can never occur in UTF-8.
    const std::vector<Case> cases = {
        {"{\"fwb_key\": 1e999}", "number out of range"},
        {"[-1e999]", "number out of range"},
        {nested_arrays(20000), "nested deeper than 200 levels (at byte 200)"},
        {std::string(20000, '['), "nested deeper than 200 levels"},
        {nested_objects(20000), "nested deeper than 200 levels"},
        {nested_arrays(201), "nested deeper than 200 levels"},
        {"{\"a\": [" + nested_objects(200) + "]}", "nested deeper than 200 levels"},
        {"{\"fwb_key\": \"0123456789abcdef\xff\"}", "not JSON (error at byte"},
        {"{\"fwb_key\": \"0123456789abcdef", "missing closing quote"},
    };
    for (const Case& c : cases) {
        const std::string message = failure_of([&] { parse_bounded_json(c.text, "/some/file.json"); });
        EXPECT_NE(message.find("/some/file.json"), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // The number and the key digits stand for content that must not leak into messages or
        // logs, so neither may appear whatever the reason for the failure.
        EXPECT_EQ(message.find("1e999"), std::string::npos) << message;
        EXPECT_EQ(message.find("0123456789"), std::string::npos) << message;
    }
    // The exception type separates malformed text from text that is refused for its depth.
    EXPECT_THROW(parse_bounded_json("{\"a\": tru}", "f"), json_syntax_error);
    EXPECT_THROW(parse_bounded_json(nested_arrays(201), "f"), file_read_error);
}

TEST(BoundedJson, NestingUpToTheLimitParsesAndBracketsInTextsDoNotCount)
{
    EXPECT_EQ(depth_of(parse_bounded_json(nested_arrays(200), "f")), 200U);
    EXPECT_EQ(depth_of(parse_bounded_json(nested_objects(200), "f")), 200U);

    const std::string brackets(300, '[');
    // The texts test how the depth check finds the end of a string. An escaped quote must not end
    // it, or 300 brackets would be counted, and an escaped backslash must not hide the quote that
    // follows. The outer array plus 199 inner ones make exactly 200 levels.
    const Json texts = parse_bounded_json(
        "[\"" + brackets + "\", \"\\\"" + brackets + "\", \"\\\\\", " + nested_arrays(199) + "]", "f");
    ASSERT_EQ(texts.size(), 4U);
    EXPECT_EQ(texts[0], brackets);
    EXPECT_EQ(texts[1], "\"" + brackets);
    EXPECT_EQ(texts[2], "\\");
    EXPECT_EQ(depth_of(texts[3]), 199U);
}

TEST(BoundedJson, ReadJsonFileBoundsTheFileAndItsText)
{
    const TemporaryFolder folder;
    const auto path = folder.path() / "document.json";
    write_file(path, R"({"b": 1, "a": [true, null]})");
    // Member b stays ahead of a, so the order in the file is kept rather than sorted.
    EXPECT_EQ(read_json_file(path, 1024).dump(), R"({"b":1,"a":[true,null]})");
    EXPECT_NE(failure_of([&] { read_json_file(path, 10); }).find("larger than"), std::string::npos);
    EXPECT_NE(failure_of([&] { read_json_file(folder.path(), 1024); }).find("not a regular file"), std::string::npos);
    // This text is about 30 KB, well below the cap of 1 MiB, so it is the depth that makes the
    // read fail.
    write_file(path, nested_objects(5000));
    EXPECT_NE(failure_of([&] { read_json_file(path, 1 << 20); }).find(path.string()), std::string::npos);
}

TEST(SealedFile, HostileFilesAndTextsFailAsSealedFileErrorsNamingTheFile)
{
    const TemporaryFolder folder;
    const AesKey256 key = random_array<32>();
    const auto write_sealed = [&](const std::string& name, const std::string& text) {
        const auto path = folder.path() / name;
        // Padding comes first because encrypt_data refuses a length that is not a multiple of 16.
        const Bytes sealed = encrypt_data(pad(text), key);
        write_file(path, to_text(sealed));
        return path;
    };
    const auto sparse = folder.path() / "sparse.fwb";
    write_file(sparse, "");
    constexpr std::size_t cap = 1 << 20;
    // The extra 16 bytes keep the length a multiple of the block size, so the refusal can only
    // come from the cap: 1048592 bytes against 1048576.
    std::filesystem::resize_file(sparse, cap + 16);  // sparse: takes no room on the disk
    struct Case {
        std::filesystem::path path;
        const char* says;
    };
    const Case cases[] = {
        {write_sealed("number.fwb", "{\"version\": 1e999}"), "number out of range"},
        {write_sealed("arrays.fwb", nested_arrays(20000)), "nested deeper than 200"},
        {write_sealed("objects.fwb", nested_objects(20000)), "nested deeper than 200"},
        {folder.path(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {sparse, "larger than the 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // Only sealed_file_error is caught, so a lower-level read or parse error that got through
        // unconverted would end the test as a failure.
        try {
            open_sealed_file(c.path, key, cap);
            ADD_FAILURE() << c.path << " opened";
        } catch (const sealed_file_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    // Exactly 200 levels must still open, which shows that sealing and padding add nothing to the
    // depth.
    EXPECT_EQ(depth_of(open_sealed_file(write_sealed("deep.fwb", nested_arrays(200)), key, cap)), 200U);
}
