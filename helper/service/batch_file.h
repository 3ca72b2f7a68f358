#pragma once
// A caller's batch file (see helper/client/shared_batch_file.h) mapped read-only into the helper,
// so that a firmware image is copied once, from the caller's memory to the device, and not again
// into the helper's. Only a shared-memory file that its caller can no longer shrink is mapped:
// reading a mapped page that a truncation took away would kill the helper. A caller that writes
// to the file meanwhile changes nothing but the data it sends; the records are copied out of the
// mapping before they are checked.
//
// A caller sends every download through the same few files, so the helper keeps the mappings of
// each caller's last few batch files: their pages are mapped in once, not once per slice or per
// download. A kept mapping holds at most one batch file's size of its caller's memory until the
// caller leaves the bus or sends other files.

#include "helper/protocol/transfer_limits.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ondrel::helper {

class MappedBatchFile;
struct BatchFileMapping;

// The mappings of one caller's recent batch files, the most recent first.
class KeptBatchMappings {
public:
    // The files of two downloads: the one under way and the next, which a caller may prepare
    // in files of its own.
    static constexpr std::size_t KEPT = 2 * BATCH_FILES_IN_TURN;

private:
    friend class MappedBatchFile;
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        std::size_t size = 0;
        bool operator==(const FileIdentity& other) const
        {
            return device == other.device && inode == other.inode && size == other.size;
        }
    };
    struct Kept {
        FileIdentity file;
        std::shared_ptr<const BatchFileMapping> mapping;
    };
    std::mutex mutex_;
    std::array<Kept, KEPT> kept_;
};

class MappedBatchFile {
public:
    // Maps the file behind `descriptor`, or takes the mapping `kept` holds of it. Raises a
    // Refusal for anything but a regular file of 1 to `largest` bytes sealed against shrinking.
    MappedBatchFile(int descriptor, std::size_t largest, KeptBatchMappings& kept);

    const std::uint8_t* bytes() const;
    std::size_t size() const;

private:
    std::shared_ptr<const BatchFileMapping> mapping_;
};

}  // namespace ondrel::helper
