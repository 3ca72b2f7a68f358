#include "disk/projects/nvme_family/vt_text.h"

#include "utils/utf8.h"

#include <algorithm>
#include <cctype>

namespace ondrel::vt {

std::string upper_ascii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    });
    return text;
}

std::string lower_ascii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

std::string utf8_characters(const std::string& text, std::size_t first, std::size_t count)
{
    std::size_t start = 0;
    for (std::size_t skipped = 0; skipped < first && start < text.size(); ++skipped) {
        start += decode_utf8(text, start).length;
    }
    std::size_t end = start;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        end += decode_utf8(text, end).length;
    }
    return text.substr(start, end - start);
}

}  // namespace ondrel::vt
