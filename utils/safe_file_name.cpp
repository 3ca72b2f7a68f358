#include "utils/safe_file_name.h"

#include "utils/file_io.h"
#include "utils/utf8.h"

#include <climits>
#include <cstring>

namespace ondrel {

const std::size_t max_safe_file_name = NAME_MAX - std::strlen(temporary_suffix);

namespace {

constexpr char replacement = '_';
constexpr std::size_t longest_kept_extension = 16;

bool is_control(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

// Every character kept as it is, or one "_" per unsafe character or ill-formed byte run.
std::string replace_unsafe(const std::string& name)
{
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t position = 0; position < name.size();) {
        const Utf8Step step = decode_utf8(name, position);
        if (!step.valid || is_control(step.code_point) || step.code_point == '/') {
            safe += replacement;
        } else {
            safe.append(name, position, step.length);
        }
        position += step.length;
    }
    return safe;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary
// (`text` is well-formed UTF-8 here).
std::string prefix_of(const std::string& text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + decode_utf8(text, end).length;
        if (next > limit) {
            break;
        }
        end = next;
    }
    return text.substr(0, end);
}

// The end of a name that a cut keeps: a short extension, with a counter "(n)" before it, so
// numbered names stay distinct.
std::size_t kept_tail(const std::string& name)
{
    std::size_t start = name.size();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= longest_kept_extension) {
        start = dot;
    }
    if (start > 0 && name[start - 1] == ')') {
        const std::size_t open = name.rfind('(', start - 1);
        if (open != std::string::npos && open > 0 && start - open <= longest_kept_extension &&
            name.find_first_not_of("0123456789", open + 1) == start - 1) {
            start = open;
        }
    }
    return name.size() - start;
}

std::string capped(const std::string& name)
{
    if (name.size() <= max_safe_file_name) {
        return name;
    }
    const std::size_t tail = kept_tail(name);
    return prefix_of(name.substr(0, name.size() - tail), max_safe_file_name - tail) + name.substr(name.size() - tail);
}

}  // namespace

std::string safe_file_name(const std::string& name)
{
    if (name.empty()) {
        return "_empty";
    }
    if (name == ".") {
        return "_dot";
    }
    if (name == "..") {
        return "_dotdot";
    }
    return capped(replace_unsafe(name));
}

}  // namespace ondrel
