#pragma once
// The bytes a SATA drive of the family sends for its tables and logs, built from its content.

#include "emulator/sata_family/sx_drive_content.h"

namespace ondrel::emulator {

// 4096 entries (65536 bytes): the table, then zeros.
Bytes sx_bad_block_image(const std::vector<sx::BAD_BLOCK_INFO>& table);
// A 16-byte header (signature, entry count) followed by the entries.
Bytes sx_event_log_image(const SxDriveContent& content);
// The ECC/UNECC statistics text of S5 and S6.
std::string sx_ecc_table_text(const SxDriveContent& content);
// The build information text with its terminating zero.
Bytes sx_build_info_image(const SxDriveContent& content);
Bytes sx_pec_table_image(const SxDriveContent& content);
// S4: 256 words, the ECC counts of every die, then the UNECC counts.
Bytes sx_ecc_word_image(const SxDriveContent& content);
// A panic log with one text section (type 4), or only a register section when `text` is empty.
Bytes sx_panic_log_image(const std::string& text);

}  // namespace ondrel::emulator
