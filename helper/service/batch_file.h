#pragma once
// A caller's batch file (see helper/client/shared_batch_file.h) read into the helper's memory.
// Only a regular file is read, with one bounded read: a caller that changes the file meanwhile
// changes nothing but the bytes it sends.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrel::helper {

// The whole file, at most `largest` bytes, into `into` (kept by the caller for the next read).
// Raises a Refusal for anything but a regular file of 1 to `largest` bytes, or a short read.
void read_batch_file(int descriptor, std::size_t largest, std::vector<std::uint8_t>& into);

}  // namespace ondrel::helper
