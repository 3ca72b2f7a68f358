#pragma once
// Panic logs as NVMe drives of the family keep them: a 4096-byte header page whose section
// table lies at offset 64, a register section and, when the firmware wrote one, a text section
// (type 4) after the header page.

#include "disk/record/value.h"

#include <optional>
#include <string>

namespace ondrel::emulator {

// A log of at least `size` bytes (zeros after the sections) with a text section holding
// `text`, or only the register section when `text` is absent.
Bytes vt_panic_log_image(const std::optional<std::string>& text, std::size_t size = 0);

// Malformed on purpose: the section table starts far past the end of the log.
void move_panic_sections_outside(Bytes& log);
// Malformed on purpose: the text section's data starts far past the end of the log.
void move_panic_text_outside(Bytes& log);

}  // namespace ondrel::emulator
