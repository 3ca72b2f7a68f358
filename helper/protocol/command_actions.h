#pragma once
// Which action a command sent to a drive belongs to, by its opcode: the NVMe admin opcode, or
// the ATA command inside an ATA PASS-THROUGH command block (the vendor code for the maker's
// vendor commands). Identify, SMART, log and table reads and the unlock handshake read the
// drive; firmware download, commit, burn, restart and the product-version write upgrade its
// firmware; format, file deletion, bad-block marking and table saving destroy data. A code the
// tool does not send is treated as destructive.

#include "helper/protocol/helper_names.h"

#include <cstddef>
#include <cstdint>

namespace ondrel::helper {

Action nvme_admin_action(std::uint8_t opcode, std::uint32_t cdw10, std::uint32_t cdw12);
Action ata_action(std::uint8_t command, std::uint16_t feature);

// The ATA command inside a 12- or 16-byte ATA PASS-THROUGH block; false when `cdb` is none.
bool ata_command_of(const std::uint8_t* cdb, std::size_t length, std::uint8_t& command, std::uint16_t& feature);

}  // namespace ondrel::helper
