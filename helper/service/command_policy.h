#pragma once
// Which drive commands the helper carries and under which action: an allow-list of the exact
// commands the tool sends (opcode, vendor code and sub-command, direction and the lengths it
// transfers), each under its action. Reads and the unlock handshake read the drive; firmware
// download, commit, burn, restart and the identity write upgrade its firmware; format, file
// deletion, bad-block marking and table saving destroy data. Any other command counts as
// destructive. Whatever its action, a command whose record disagrees with itself (a data length
// that is not what the command transfers, a direction its opcode or block does not have) is
// refused: a real controller transfers what the command says, not what the buffer holds.

#include "helper/service/actions.h"

#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ondrel::helper {

enum class Transfer { none, from_device, to_device };

struct CommandRule {
    Action action = Action::destructive;
    Transfer transfer = Transfer::none;
    // The longest the tool lets this command run; zero: the kernel's default.
    std::chrono::milliseconds time_limit{0};
};

// The longest the tool lets any command run (a low-level format): the limit of a command the
// tool does not send.
constexpr std::chrono::milliseconds LONGEST_COMMAND{30 * 60 * 1000};

// The rule of an NVMe admin command; raises a Refusal for a record the helper does not carry.
CommandRule nvme_command_rule(const NVME_PASS_THROUGH_CMD& command);
// The rule of an SG_IO request with an ATA PASS-THROUGH block (`cdb`, `cdb_length` bytes);
// raises a Refusal for anything else.
CommandRule ata_command_rule(const sg_io_hdr_t& header, const std::uint8_t* cdb, std::size_t cdb_length);

// A caller's time limit (milliseconds, 0 for the default) held to the rule's: never longer, and
// the rule's own when the caller gives none. A rule of zero keeps the kernel's default.
std::uint32_t clamped_time_limit(std::uint32_t given, std::chrono::milliseconds limit);

}  // namespace ondrel::helper
