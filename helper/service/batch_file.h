#pragma once
// A caller's batch file (see helper/client/shared_batch_file.h) mapped read-only into the helper,
// so that a firmware image is copied once, from the caller's memory to the device, and not again
// into the helper's. Only a shared-memory file that its caller can no longer shrink is mapped:
// reading a mapped page that a truncation took away would kill the helper. A caller that writes
// to the file meanwhile changes nothing but the data it sends; the records are copied out of the
// mapping before they are checked.
//
// A caller sends every slice of a download in the same two files, so each worker thread keeps
// its last two mappings: the pages of a file are mapped in once per download, not once per slice.
// A kept mapping holds at most one batch file's size of its caller's memory after the caller is
// gone, until the worker maps other files or the helper exits.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ondrel::helper {

class MappedBatchFile {
public:
    // Maps the file behind `descriptor`, or takes the mapping this thread kept of it. Raises a
    // Refusal for anything but a regular file of 1 to `largest` bytes sealed against shrinking.
    MappedBatchFile(int descriptor, std::size_t largest);

    const std::uint8_t* bytes() const;
    std::size_t size() const;

    struct Mapping;

private:
    std::shared_ptr<const Mapping> mapping_;
};

}  // namespace ondrel::helper
