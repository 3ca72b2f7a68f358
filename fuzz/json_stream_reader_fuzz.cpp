// Feeds arbitrary bytes to the JSON stream reader and to the library's own parser: both must take
// the same texts, give the same documents and refuse the rest with the same kind of error. The one
// difference is a NUL byte: the library takes it for the end of the text (what follows is never
// read), the stream reader refuses it like any other byte JSON does not allow there.

#include "utils/json_document.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The document's text, or the kind of error the reading raised.
template <typename Parse>
std::string outcome_of(const Parse& parse)
{
    try {
        return parse().dump();
    } catch (const Json::parse_error&) {
        return "<parse_error>";
    } catch (const Json::out_of_range&) {
        return "<out_of_range>";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string expected = outcome_of([&] { return Json::parse(text); });
    std::istringstream input(text);
    const std::string streamed = outcome_of([&] { return ondrel::parse_json_document(input, 0, text.size()); });
    const bool holds_nul = text.find('\0') != std::string::npos;
    if (holds_nul ? streamed.front() != '<' : streamed != expected) {
        std::fprintf(stderr, "library: %s\nstream reader: %s\n", expected.c_str(), streamed.c_str());
        std::abort();
    }
    return 0;
}
