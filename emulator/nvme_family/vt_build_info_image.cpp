/*
 * Composes the build information answer from the drive's fixed content and the state of its
 * running firmware. The labelled format is text at a fixed offset behind a short prefix; the
 * structured one is a binary header followed directly by its payload. Two further variants start
 * from the labelled layout and spoil one aspect of it. Answers have the same fixed size, with
 * zeros after the text, and text that does not fit is cut.
 */
#include "emulator/nvme_family/vt_build_info_image.h"

#include "disk/projects/nvme_family/vt_build_info.h"

#include <algorithm>
#include <cstring>

namespace ondrel::emulator {

namespace {

constexpr const char* RULE = "***********************************************\n";
constexpr std::uint32_t STRUCTURED_MAGIC = 0x49425456;  // "VTBI"

std::string line(const std::string& label, const std::string& value)
{
    return "* " + label + " " + value + "\n";
}

// Version and configuration come from the running firmware, while the loader lines come from the
// content. A test that changes the running firmware therefore sees only the former move.
std::string user_text(const VtDriveContent& c, const VtRunningFirmware& running)
{
    return line("Firmware Name:", c.firmware_name) + line("Firmware Type:", "user") +
           line("Firmware Version:", running.firmware_version) + line("Configuration ID:", running.configuration) +
           line("Compiling Date:", c.compiling_date) + line("Branch Name:", c.branch_name) +
           line("Branch Hash:", c.branch_hash) + line("Branch Commit:", c.branch_commit) +
           line("Loader Version:", c.loader_version) + line("Loader Configuration ID:", c.loader_configuration);
}

// Here the main version and configuration lines describe the loader itself. What the running state
// holds about the user firmware moves to separate User lines.
std::string loader_text(const VtDriveContent& c, const VtRunningFirmware& running)
{
    std::string text = line("Firmware Name:", c.firmware_name) + line("Firmware Type:", "loader") +
                       line("Firmware Version:", c.loader_version) + line("Configuration ID:", c.loader_configuration) +
                       line("Compiling Date:", c.compiling_date) + line("Branch Name:", c.branch_name) +
                       line("Branch Hash:", c.branch_hash) + line("Branch Commit:", c.branch_commit);
    // Without user firmware the two lines are left out altogether, not printed with empty values.
    if (running.user_firmware_present) {
        text += line("User Version:", running.firmware_version) + line("User Configuration ID:", running.configuration);
    }
    return text;
}

// The labelled text after a 16-byte prefix that names the answer but is no structured header.
Bytes labelled_image(const std::string& text)
{
    Bytes answer(vt::BUILD_INFO_SIZE, 0);
    // Only the first four bytes of the prefix are set. The rest stays zero, so a reader that goes
    // on to the header size finds 0 there, unlike in a structured answer.
    std::memcpy(answer.data(), "VTBI", 4);
    const std::size_t room = answer.size() - vt::BUILD_INFO_TEXT_OFFSET;
    std::copy_n(text.begin(), std::min(room, text.size()), answer.begin() + vt::BUILD_INFO_TEXT_OFFSET);
    return answer;
}

// The running mode is not consulted, so a drive with this format gives the same answer in loader
// and user mode. Of the running state only the configuration appears.
Bytes structured_image(const VtDriveContent& c, const VtRunningFirmware& running)
{
    const std::string payload = "** " + c.branch_name + "\n" + line("Version:", c.firmware_type) +
                                line("Compiling time:", c.compiling_date) + line("Branch Hash:", c.branch_hash) +
                                line("Config:", running.configuration);
    vt::NVME_DRIVE_INFO_T header{};
    // Copied out on a little-endian host, this gives the same four leading bytes as a labelled
    // answer. The magic alone cannot tell the two formats apart; the header fields after it can.
    header.magicNumber = STRUCTURED_MAGIC;
    header.headerSize = sizeof header;
    header.headerVersion = 1;
    header.payloadSize = static_cast<std::uint32_t>(payload.size());
    header.drType = 1;
    Bytes answer(vt::BUILD_INFO_SIZE, 0);
    std::memcpy(answer.data(), &header, sizeof header);
    std::copy_n(payload.begin(), std::min(payload.size(), answer.size() - sizeof header),
                answer.begin() + sizeof header);
    return answer;
}

}  // namespace

std::string vt_labelled_build_text(const VtDriveContent& content, const VtRunningFirmware& running)
{
    const std::string body =
        running.mode == VtMode::loader ? loader_text(content, running) : user_text(content, running);
    return std::string(RULE) + body + RULE;
}

Bytes vt_build_info_image(const VtDriveContent& content, const VtRunningFirmware& running)
{
    switch (content.build_format) {
    case VtBuildFormat::labelled:
        return labelled_image(vt_labelled_build_text(content, running));
    case VtBuildFormat::labelled_without_labels: {
        Bytes answer = labelled_image("build 2026-03-01 release\nno version information\n");
        // Clearing the four name bytes removes the last recognisable mark, leaving text with
        // neither prefix nor labels.
        std::fill_n(answer.begin(), 4, 0);
        return answer;
    }
    case VtBuildFormat::labelled_not_utf8: {
        std::string text = vt_labelled_build_text(content, running);
        // The byte 0xFF occurs nowhere in valid UTF-8. Both the user and the loader text contain
        // this label, so the search succeeds; if the label were renamed, insert would throw
        // out_of_range.
        text.insert(text.find("Branch Commit:"), "\xFF");
        return labelled_image(text);
    }
    case VtBuildFormat::structured:
    default:
        return structured_image(content, running);
    }
}

}  // namespace ondrel::emulator
