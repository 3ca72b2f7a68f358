#include "utils/json_string_stream.h"

#include "utils/json_text.h"

#include <utility>

namespace ondrel {

namespace {

constexpr std::size_t longest_unfinished_sequence = 3;

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The escaper reads a text one byte at a time, a sequence from its first byte on. A cut is
// harmless where the byte after it starts anything but a continuation (the escaper gives up an
// unfinished sequence there either way and reads that byte afresh), or where the three bytes
// before it are all continuation bytes (no sequence can still be open there).
bool cut_is_safe(std::string_view text, std::size_t cut)
{
    if (cut < text.size() && !is_continuation_byte(text[cut])) {
        return true;
    }
    const std::size_t from = cut > longest_unfinished_sequence ? cut - longest_unfinished_sequence : 0;
    for (std::size_t index = from; index < cut; ++index) {
        if (!is_continuation_byte(text[index])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t utf8_safe_cut(std::string_view text)
{
    std::size_t cut = text.size();
    while (!cut_is_safe(text, cut)) {
        --cut;  // a byte that is no continuation lies within the last three: the loop ends there
    }
    return cut;
}

JsonStringBodyStream::JsonStringBodyStream(Sink out) : out_(std::move(out)) {}

void JsonStringBodyStream::write(std::string_view text)
{
    if (pending_.empty()) {
        escape_up_to_safe_cut(text);
        return;
    }
    std::string joined = std::move(pending_);
    joined.append(text);
    escape_up_to_safe_cut(joined);
}

void JsonStringBodyStream::finish()
{
    escape(pending_);
    pending_.clear();
}

void JsonStringBodyStream::escape_up_to_safe_cut(std::string_view text)
{
    const std::size_t cut = utf8_safe_cut(text);
    escape(text.substr(0, cut));
    pending_.assign(text.substr(cut));
}

void JsonStringBodyStream::escape(std::string_view text)
{
    if (!text.empty()) {
        out_(json_string_body(text));
    }
}

}  // namespace ondrel
