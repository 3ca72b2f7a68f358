#pragma once
// The pieces of the NVMe family's maintenance commands that are decided before anything is
// sent: identity-write buffers, delete-file sequences, bad-block addresses, and the decoding
// of the health and console-log answers.

#include "disk/projects/nvme_family/vt_records.h"
#include "disk/record/value.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::vt {

struct IdentityWrite {
    int sub;       // sub-command of NVME_VU_SET_DEVICE_INFO
    Bytes buffer;  // 4096 bytes: the text padded with blanks to its field, then zeros
};

// "serial number" (20, sub 2), "model name" (40, sub 1) or "product version" (8, sub 0).
// Another target fails with report_tool_error("invaild parameter"); a text whose UTF-8 form
// does not fit the 4096-byte buffer fails with std::length_error. A text longer than its
// field is sent in full.
IdentityWrite identity_write(const std::string& target, const std::string& text);

struct DeleteCommand {
    int sub;
    bool ignore_error;
};
// The NVME_VU_DELETE_FILE sub-commands for a file name, in sending order.
std::vector<DeleteCommand> delete_file_commands(const std::string& name, bool p4);

// "good", "warning", "bad", or "Unknown" for a grade of 3 or more (byte 4 of the answer).
std::string health_text(const Bytes& answer);

// (finished, text): finished when `bufferSize` is 0 or CONSOLE_LOG_END_MARK; the text is the
// buffer up to its first NUL with undecodable bytes dropped.
std::pair<bool, std::string> console_log_piece(const CONSOLE_LOG& log);

}  // namespace ondrel::vt
