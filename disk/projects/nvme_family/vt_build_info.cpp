/*
 * Fetches the firmware's build information with one fixed-size read and parses it as labelled text
 * or as a header with a text payload. The caller picks the format, as the answer is not probed for
 * it. The labelled path strips the padding, cuts out one value per label and then adds keys that
 * depend on the firmware type just found. The structured path checks the payload bounds, splits
 * the text into lines and matches line prefixes. Both paths rely on the same line-boundary test,
 * so they agree on what ends a line.
 */
#include "disk/projects/nvme_family/vt_build_info.h"

#include "disk/disk_cmd.h"
#include "disk/projects/build_info_text.h"
#include "disk/projects/nvme_family/vt_records.h"
#include "disk/standard/text_decoding.h"
#include "utils/text_helpers.h"

#include <array>
#include <cstring>

namespace ondrel::vt {

namespace {

struct Label {
    const char* text;
    const char* key;
};

// Each of these labels is mandatory: the first one not found makes the whole parse throw. The
// array order is also the order in which the keys are set.
constexpr std::array<Label, 8> COMMON_LABELS{{
    {"Firmware Name:", "firmware name"},
    {"Firmware Type:", "firmware type"},
    {"Firmware Version:", "firmware version"},
    {"Compiling Date:", "compiling date"},
    {"Branch Name:", "branch name"},
    {"Branch Hash:", "branch hash"},
    {"Branch Commit:", "branch commit"},
    {"Configuration ID:", "config"},
}};

// Declared ahead because the search below needs it, while its definition stands with the line
// splitting.
std::size_t line_boundary(const std::string& text, std::size_t position);

// The position of the first line boundary at or after `start` that a "*" follows, whatever the
// boundary is (CR alone included), or the end of the text.
std::size_t next_starred_line(const std::string& text, std::size_t start)
{
    for (std::size_t position = start; position < text.size(); ++position) {
        const std::size_t boundary = line_boundary(text, position);
        if (boundary != 0 && position + boundary < text.size() && text[position + boundary] == '*') {
            return position;
        }
    }
    return text.size();
}

// The text after the first occurrence of `label`, up to the next line that starts with "*",
// the next occurrence of the label or the end of the text.
std::string label_value(const std::string& text, const std::string& label)
{
    // The label may stand anywhere, even inside a longer one: "Configuration ID:" also matches
    // within "Loader Configuration ID:", so the first occurrence decides.
    const auto found = text.find(label);
    if (found == std::string::npos) {
        throw build_info_error("build information without \"" + label + "\"");
    }
    const std::size_t start = found + label.size();
    // A missing second label gives npos, the largest value, so the minimum then falls to the
    // starred line or the end of the text. For "Branch Name: main\r\n* Branch Hash:" the value
    // ends at the "\r" and strips to "main". A line without a star does not end a value, so values
    // can span lines.
    const std::size_t end = std::min(next_starred_line(text, start), text.find(label, start));
    return strip(text.substr(start, end - start), ascii_whitespace());
}

void add_label(Record& record, const std::string& text, const char* label, const char* key)
{
    record.set(key, label_value(text, label));
}

// Needs "firmware type" in the record already, so it must run after the common labels. The
// comparison is exact and case-sensitive. Loader firmware may lack "User Version:" and then gets
// two empty keys, but if that label is present the user configuration label must be too. User
// firmware must carry both loader labels, or the parse throws.
void add_type_keys(Record& record, const std::string& text, OtherFirmwareType other)
{
    const std::string& type = record.at("firmware type").as_text();
    if (type == "loader") {
        if (text.find("User Version:") != std::string::npos) {
            add_label(record, text, "User Version:", "user version");
            add_label(record, text, "User Configuration ID:", "user configuration");
        } else {
            record.set("user version", "");
            record.set("user configuration", "");
        }
    } else if (type == "user") {
        add_label(record, text, "Loader Version:", "loader version");
        add_label(record, text, "Loader Configuration ID:", "loader configuration");
    } else if (other == OtherFirmwareType::adds_empty_loader_keys) {
        record.set("loader version", "");
        record.set("loader configuration", "");
    }
}

// The line must start with the prefix, which callers check first; only leading blanks are removed.
std::string after_prefix(const std::string& line, const std::string& prefix)
{
    const std::string rest = line.substr(prefix.size());
    const auto first = rest.find_first_not_of(BUILD_INFO_BLANKS);
    return first == std::string::npos ? std::string() : rest.substr(first);
}

// The length of the line boundary at `position`, or 0.
std::size_t line_boundary(const std::string& text, std::size_t position)
{
    const char c = text[position];
    if (c == '\r') {
        return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    }
    if (c == '\n' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' || c == '\x1e') {
        return 1;
    }
    // These are UTF-8 byte sequences. Near the end of the text compare sees fewer bytes and
    // reports a difference, so it does not read past the end.
    if (text.compare(position, 2, "\xC2\x85") == 0) {
        return 2;
    }
    if (text.compare(position, 3, "\xE2\x80\xA8") == 0 || text.compare(position, 3, "\xE2\x80\xA9") == 0) {
        return 3;
    }
    return 0;
}

Bytes read_answer(DiskBase& base)
{
    Bytes answer(BUILD_INFO_SIZE, 0);
    base.read_vendor(NVME_VU_BUILD_INFO, 0, 0, answer);
    return answer;
}

}  // namespace

// Adjacent boundaries yield an empty line, but "\r\n" counts as one boundary. "a\r\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t boundary = line_boundary(text, position);
        if (boundary == 0) {
            ++position;
            continue;
        }
        lines.push_back(text.substr(start, position - start));
        position += boundary;
        start = position;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

Record parse_labelled_build_info(const Bytes& answer, OtherFirmwareType other)
{
    // Without this check the unsigned subtraction below would wrap to a huge length.
    if (answer.size() < BUILD_INFO_TEXT_OFFSET) {
        throw build_info_error("build information shorter than its text offset");
    }
    const std::string decoded =
        decode_utf8_strict(answer.data() + BUILD_INFO_TEXT_OFFSET, answer.size() - BUILD_INFO_TEXT_OFFSET);
    // NUL is valid UTF-8, so strict decoding keeps the padding. It is removed before the search
    // because the last value can run to the end of the text. The explicit length is needed, since
    // a plain "\0" literal would make an empty string.
    const std::string text = strip(decoded, std::string(1, '\0'));
    Record record;
    for (const Label& label : COMMON_LABELS) {
        add_label(record, text, label.text, label.key);
    }
    add_type_keys(record, text, other);
    return record;
}

Record parse_structured_build_info(const Bytes& answer)
{
    NVME_DRIVE_INFO_T header{};
    if (answer.size() < sizeof header) {
        throw build_info_error("build information shorter than its header");
    }
    std::memcpy(&header, answer.data(), sizeof header);
    const std::uint32_t offset = header.headerSize;
    const std::uint32_t size = header.payloadSize;
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a 4096-byte answer, offset 4000 allows a size of up to 96.
    if (offset > answer.size() || size > answer.size() - offset) {
        throw build_info_error("build information payload outside the answer");
    }
    const std::vector<std::string> lines = split_lines(decode_utf8_strict(answer.data() + offset, size));
    Record record;
    if (lines.empty()) {
        return record;
    }
    // The first line is taken as the branch whatever it says, minus its leading stars and blanks.
    // A line made only of those gives an empty branch.
    const auto branch = lines.front().find_first_not_of(std::string("*") + BUILD_INFO_BLANKS);
    record.set("firmware branch", branch == std::string::npos ? std::string() : lines.front().substr(branch));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (starts_with(lines[i], "* Version:")) {
            record.set("firmware type", after_prefix(lines[i], "* Version:"));
        } else if (starts_with(lines[i], "* Compiling time:")) {
            record.set("firmware compile time", after_prefix(lines[i], "* Compiling time:"));
        }
    }
    return record;
}

Record read_labelled_build_info(DiskBase& base, OtherFirmwareType other)
{
    return parse_labelled_build_info(read_answer(base), other);
}

Record read_structured_build_info(DiskBase& base)
{
    return parse_structured_build_info(read_answer(base));
}

}  // namespace ondrel::vt
