/*
 * Parses one event text into a DeviceEvent, or throws at the first rule it breaks. parse_uevent
 * bounds the size, splits the text, sets a leading header aside and feeds the remaining fields in
 * order to an EventBuilder, whose finish() checks what can only be judged once they are all in.
 * The split fields and the header are views into the caller's text, which must stay alive until
 * parse_uevent returns.
 */
#include "disk/platform/linux/uevent_text.h"

#include "disk/errors.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace ondrel {

namespace {

// The actions of the kernel's kobject_action table.
constexpr std::array<std::string_view, 8> ACTIONS = {"add",    "remove",  "change", "move",
                                                     "online", "offline", "bind",   "unbind"};

[[noreturn]] void refuse(const std::string& what)
{
    throw report_tool_error("uevent: " + what);
}

// Counts from 1 and includes the header, so after a header the first variable is "field 2".
std::string field_name(std::size_t index)
{
    return "field " + std::to_string(index + 1);
}

// The fields of the text, split at NULs when it holds one, else at line ends; one separator
// may end the text.
std::vector<std::string_view> split_fields(std::string_view text)
{
    // A single NUL anywhere selects the NUL form; a line end inside a value then stays there and
    // is refused as a control character.
    const char separator = text.find('\0') == std::string_view::npos ? '\n' : '\0';
    std::vector<std::string_view> fields;
    for (std::size_t start = 0; start < text.size();) {
        // Lets 65 fields through, 64 variables and a possible header, and stops collecting beyond
        // that; parse_uevent applies the exact limit once it knows whether there is a header.
        if (fields.size() > UEVENT_MAX_FIELDS) {
            refuse("more than " + std::to_string(UEVENT_MAX_FIELDS) + " variables");
        }
        const std::size_t end = std::min(text.find(separator, start), text.size());
        fields.push_back(text.substr(start, end - start));
        // A final separator leaves start at text.size() and adds no field, while a doubled one
        // does: "A=1\n\n" yields "A=1" and an empty field, which parse_uevent refuses.
        start = end + 1;
    }
    return fields;
}

bool is_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_control(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// A relative path without empty, "." or ".." components.
bool is_plain_relative_path(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/') {
        return false;
    }
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::uint64_t parse_seqnum(std::string_view digits)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits; leading zeros count towards
    // that length too.
    if (digits.empty() || digits.size() > 20 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        refuse("SEQNUM is not a decimal number");
    }
    std::uint64_t value = 0;
    for (const char digit : digits) {
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Tests before multiplying, so value never wraps. With value at 1844674407370955161, a
        // next digit of 5 just fits, while for 6 the bound drops to 1844674407370955160 and the
        // number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - next) / 10) {
            refuse("SEQNUM is out of range");
        }
        value = value * 10 + next;
    }
    return value;
}

struct Header {
    std::string_view action;
    std::string_view devpath;
};

// A netlink message's first field, "ACTION@DEVPATH": an '@' before any '='.
std::optional<Header> header_of(std::string_view field)
{
    const std::size_t at = field.find('@');
    // With no '=' in the field, find gives npos, the largest value, so "add@/devices/x" is a
    // header; "DEVPATH=/a@b" has its '=' first and stays a variable.
    if (at == std::string_view::npos || field.find('=') < at) {
        return std::nullopt;
    }
    return Header{field.substr(0, at), field.substr(at + 1)};
}

// Collects the variables of one event: take() once per field, then finish(). A refusal throws, so
// a partly filled event never leaves the builder.
class EventBuilder {
public:
    void take(std::size_t index, std::string_view field)
    {
        const std::size_t equals = field.find('=');
        // The first '=' ends the key, so "A=b=c" has the value "b=c". An empty key is refused
        // here; an empty value is left to keep() to judge.
        if (equals == std::string_view::npos || equals == 0) {
            refuse(field_name(index) + " is not KEY=VALUE");
        }
        const std::string_view key = field.substr(0, equals);
        if (!std::all_of(key.begin(), key.end(), is_key_char)) {
            refuse(field_name(index) + " has a key of other characters than letters, digits and '_'");
        }
        const std::string name(key);
        if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
            refuse(name + " is given twice");
        }
        // Records keys that keep() drops as well, so a repeat of any variable is refused; finish()
        // looks for the required ones in the same list.
        seen_.push_back(name);
        const std::string_view value = field.substr(equals + 1);
        if (std::any_of(value.begin(), value.end(), is_control)) {
            refuse(name + " holds a control character");
        }
        keep(name, value);
    }

    DeviceEvent finish(const std::optional<Header>& header)
    {
        for (const char* required : {"ACTION", "DEVPATH", "SUBSYSTEM"}) {
            if (std::find(seen_.begin(), seen_.end(), required) == seen_.end()) {
                refuse(std::string("no ") + required);
            }
        }
        // Compared only at the end, because ACTION and DEVPATH may come in any order among the
        // fields.
        if (header && (header->action != event_.action || header->devpath != event_.devpath)) {
            refuse("the header does not match ACTION and DEVPATH");
        }
        return event_;
    }

private:
    void keep(const std::string& key, std::string_view value)
    {
        if (key == "ACTION") {
            if (std::find(ACTIONS.begin(), ACTIONS.end(), value) == ACTIONS.end()) {
                refuse("ACTION is not one of the kernel's actions");
            }
            event_.action = value;
        } else if (key == "DEVPATH") {
            // The check runs on the path without its first '/', so "/" alone is too short and
            // "//a" fails because the rest still starts with a slash.
            if (value.size() < 2 || value.front() != '/' || !is_plain_relative_path(value.substr(1))) {
                refuse("DEVPATH is not a plain absolute path");
            }
            event_.devpath = value;
        } else if (key == "SUBSYSTEM") {
            if (value.empty() || value.find('/') != std::string_view::npos) {
                refuse("SUBSYSTEM is empty or holds a '/'");
            }
            event_.subsystem = value;
        } else if (key == "DEVNAME") {
            // "/dev/sg0" and "sg0" are both kept as "sg0"; another absolute path keeps its leading
            // '/' and is refused.
            const std::string_view name = starts_with(value, "/dev/") ? value.substr(5) : value;
            if (!is_plain_relative_path(name)) {
                refuse("DEVNAME is not a plain path below /dev");
            }
            event_.devname = name;
        } else if (key == "SEQNUM") {
            event_.seqnum = parse_seqnum(value);
        }
    }

    DeviceEvent event_;
    std::vector<std::string> seen_;
};

}  // namespace

DeviceEvent parse_uevent(std::string_view text)
{
    if (text.size() > UEVENT_MAX_BYTES) {
        refuse("longer than " + std::to_string(UEVENT_MAX_BYTES) + " bytes");
    }
    const std::vector<std::string_view> fields = split_fields(text);
    std::optional<Header> header;
    std::size_t first = 0;
    if (!fields.empty()) {
        header = header_of(fields.front());
        first = header ? 1 : 0;
    }
    // Cannot wrap below zero, since first is 1 only when there is a field. Empty text passes here
    // with no fields, and finish() then refuses it for lacking ACTION.
    if (fields.size() - first > UEVENT_MAX_FIELDS) {
        refuse("more than " + std::to_string(UEVENT_MAX_FIELDS) + " variables");
    }
    EventBuilder builder;
    for (std::size_t index = first; index < fields.size(); ++index) {
        if (fields[index].empty()) {
            refuse(field_name(index) + " is empty");
        }
        builder.take(index, fields[index]);
    }
    return builder.finish(header);
}

}  // namespace ondrel
