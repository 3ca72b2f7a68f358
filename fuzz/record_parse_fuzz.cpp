// Feeds arbitrary bytes to the record text parser. Malformed input must end in
// record_parse_error and nothing else; whatever parses must render and read back to the same
// value and the same text.

#include "disk/record/parse.h"
#include "disk/record/render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const std::string& rendered)
{
    std::fprintf(stderr, "%s\nrendered: %s\n", what, rendered.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ondrel::Value value;
    try {
        value = ondrel::parse_record_text(input);
    } catch (const ondrel::record_parse_error&) {
        return 0;
    }

    const std::string rendered = ondrel::render_record_text(value);
    ondrel::RecordTextLimits roomy;
    roomy.max_length = rendered.size();
    ondrel::Value again;
    try {
        again = ondrel::parse_record_text(rendered, roomy);
    } catch (const ondrel::record_parse_error& error) {
        fail(error.what(), rendered);
    }
    if (again != value)
        fail("the rendering reads back as another value", rendered);
    if (ondrel::render_record_text(again) != rendered)
        fail("the value read back renders differently", rendered);
    return 0;
}
