/*
 * Copies text byte by byte and replaces control characters with printable escapes, so the result
 * can be longer than the input.
 */
#include "cli/terminal_text.h"

#include <cstdio>

namespace ondrel::cli {

namespace {

std::string escaped(const char* format, unsigned int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string terminal_text(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += escaped("\\x%02x", byte);
            continue;
        }
        // In UTF-8 a C1 control is 0xC2 followed by 0x80 to 0x9F; other characters that begin with
        // 0xC2 pass unchanged.
        const bool c1_control = byte == 0xC2 && index + 1 < text.size() &&
                                static_cast<unsigned char>(text[index + 1]) >= 0x80 &&
                                static_cast<unsigned char>(text[index + 1]) <= 0x9F;
        if (c1_control) {
            // The second byte equals the code point (C2 9B is U+009B), and the increment steps
            // past it so that it is not copied as well.
            shown += escaped("\\u%04x", static_cast<unsigned char>(text[++index]));
            continue;
        }
        shown += static_cast<char>(byte);
    }
    return shown;
}

}  // namespace ondrel::cli
