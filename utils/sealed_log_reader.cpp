#include "utils/sealed_log_reader.h"

#include "utils/bounded_json.h"
#include "utils/disk_cipher.h"

#include <utility>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How far the inside of a JSON string literal reads cleanly from `begin` (just after the opening
// quote). The sealed text is pure ASCII with every control character escaped, so a byte outside
// the printable range, or a broken escape, marks where the file stops making sense.
struct StringScan {
    std::size_t clean_end = 0;      // end of the last complete character or escape
    std::size_t last_line_end = 0;  // end of the last "\n" escape, 0 when there is none
    bool closed = false;            // a closing quote was found at clean_end
};

std::size_t escape_length(const std::string& text, std::size_t at)
{
    if (at + 1 >= text.size()) {
        return 0;
    }
    switch (text[at + 1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return 2;
    case 'u':
        if (at + 6 > text.size()) {
            return 0;
        }
        for (std::size_t digit = at + 2; digit < at + 6; ++digit) {
            if (!is_hex_digit(text[digit])) {
                return 0;
            }
        }
        return 6;
    default:
        return 0;
    }
}

StringScan scan_string(const std::string& text, std::size_t begin)
{
    StringScan scan;
    std::size_t at = begin;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            scan.closed = true;
            break;
        }
        if (c < 0x20 || c > 0x7e) {
            break;
        }
        if (c != '\\') {
            ++at;
            continue;
        }
        const std::size_t length = escape_length(text, at);
        if (length == 0) {
            break;
        }
        if (text[at + 1] == 'n') {
            scan.last_line_end = at + length;
        }
        at += length;
    }
    scan.clean_end = at;
    return scan;
}

bool only_blanks_from(const std::string& text, std::size_t at)
{
    return text.find_first_not_of(' ', at) == std::string::npos;
}

std::string decode_string_body(const std::string& text, std::size_t begin, std::size_t end)
{
    nlohmann::ordered_json body;
    try {
        body = parse_bounded_json("\"" + text.substr(begin, end - begin) + "\"", "the log text");
    } catch (const file_read_error&) {
        body = nullptr;
    }
    if (!body.is_string()) {
        throw sealed_file_error("does not open to a log text: wrong key or not a log file");
    }
    return std::move(body.get_ref<std::string&>());
}

}  // namespace

OpenedLog open_sealed_log(const Bytes& data, const AesKey256& key)
{
    const std::size_t whole_blocks = data.size() / block_size * block_size;
    if (whole_blocks == 0) {
        throw sealed_file_error("not a log file: it holds no whole 16-byte block");
    }
    const Bytes opened =
        decrypt_data(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole_blocks)), key);
    const std::string text(opened.begin(), opened.end());
    if (text.front() != '"') {
        throw sealed_file_error("does not open to a log text: wrong key or not a log file");
    }
    const StringScan scan = scan_string(text, 1);
    const bool complete = scan.closed && only_blanks_from(text, scan.clean_end + 1) && whole_blocks == data.size();
    if (complete) {
        return {decode_string_body(text, 1, scan.clean_end), false};
    }
    const std::size_t kept_end = scan.last_line_end == 0 ? 1 : scan.last_line_end;
    return {decode_string_body(text, 1, kept_end), true};
}

OpenedLog read_sealed_log(const std::filesystem::path& file, const AesKey256& key)
{
    Bytes data;
    try {
        data = read_bounded_file(file, max_sealed_log_size);
    } catch (const file_read_error& failure) {
        throw sealed_file_error(failure.what());
    }
    try {
        return open_sealed_log(data, key);
    } catch (const sealed_file_error& failure) {
        throw sealed_file_error(file.string() + ": " + failure.what());
    }
}

}  // namespace ondrel
