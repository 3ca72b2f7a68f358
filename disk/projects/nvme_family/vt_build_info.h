#pragma once
// The firmware's build information, in the two formats the NVMe family's firmware answers:
// a labelled text ("Firmware Name: ..." lines) and, from older firmware, a structured header
// followed by a few lines of text.

#include "disk/disk_base.h"
#include "disk/record/value.h"

#include <stdexcept>
#include <string>

namespace ondrel::vt {

constexpr std::size_t BUILD_INFO_SIZE = 4096;
// The labelled text starts after this many bytes of the answer.
constexpr std::size_t BUILD_INFO_TEXT_OFFSET = 16;

// Build information that lacks a label or whose structured payload lies outside the answer.
class build_info_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a firmware type other than "loader" or "user" adds to the labelled record.
enum class OtherFirmwareType {
    adds_nothing,            // user sessions
    adds_empty_loader_keys,  // loader sessions: "loader version" and "loader configuration", empty
};

// The labelled record of one answer. Throws text_decode_error or build_info_error.
Record parse_labelled_build_info(const Bytes& answer, OtherFirmwareType other);
// The structured record of one answer: "firmware branch", then "firmware type" and "firmware
// compile time" where present; the empty record when the payload holds no line.
Record parse_structured_build_info(const Bytes& answer);

// One read of the build information (vendor code 15, sub-command 0, lba 0), then the parse.
Record read_labelled_build_info(DiskBase& base, OtherFirmwareType other);
Record read_structured_build_info(DiskBase& base);

// The lines of a text, split at every line boundary a text can hold ("\n", "\r\n", "\r", form
// feed, vertical tab, the file/group/record separators, NEL and the Unicode line and
// paragraph separators); a final boundary does not start another line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace ondrel::vt
