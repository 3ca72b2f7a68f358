#pragma once
// A caller's batch file (see helper/client/shared_batch_file.h), looked at in two steps. First,
// before the caller is authorised, the file is checked (a regular shared-memory file sealed
// against shrinking, of a bounded size) and its records are read with pread: nothing is mapped,
// so a caller nobody authorised makes the helper hold none of its memory. Then, once authorised,
// the file is mapped read-only so that a firmware image is copied once, from the caller's memory
// to the device. Reading a mapped page that a truncation took away would kill the helper, hence
// the seal. A caller that writes to the file meanwhile changes nothing but the data it sends:
// the records used are the ones read and checked.
//
// A caller sends every download through the same few files, so the helper keeps the mappings of
// each user's last few batch files: their pages are mapped in once, not once per slice. A user
// holds at most KEPT of them, each at most the largest batch file.

#include "helper/protocol/transfer_limits.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ondrel::helper {

// A batch file checked, with its records read; it holds `descriptor` (the call's, not owned).
struct BatchFile {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t size = 0;
    std::vector<std::uint8_t> records;
};

// Raises a Refusal for anything but a regular file of 1 to `largest` bytes sealed against
// shrinking that holds `records_size` bytes of records.
BatchFile read_batch_file(int descriptor, std::size_t largest, std::size_t records_size);

class MappedBatchFile;
struct BatchFileMapping;

// The mappings of one user's recent batch files, the most recent first.
class KeptBatchMappings {
public:
    // The files of two downloads: the one under way and the next, which a caller may prepare
    // in files of its own.
    static constexpr std::size_t KEPT = 2 * BATCH_FILES_IN_TURN;

private:
    friend class MappedBatchFile;
    struct Kept {
        dev_t device = 0;
        ino_t inode = 0;
        std::size_t size = 0;
        std::shared_ptr<const BatchFileMapping> mapping;
    };
    std::mutex mutex_;
    std::array<Kept, KEPT> kept_;
};

class MappedBatchFile {
public:
    // Maps `file`, or takes the mapping `kept` holds of it.
    MappedBatchFile(const BatchFile& file, KeptBatchMappings& kept);

    const std::uint8_t* bytes() const;
    std::size_t size() const;

private:
    std::shared_ptr<const BatchFileMapping> mapping_;
};

}  // namespace ondrel::helper
