/*
 * Checks a caller's batch file and later maps it. read_batch_file takes a bare descriptor and
 * returns a BatchFile with a copy of the records; MappedBatchFile then turns that into a mapping,
 * shared with earlier batches through the user's KeptBatchMappings. The descriptor must stay open
 * until the mapping is made, but not after it.
 */
#include "helper/service/batch_file.h"

#include "helper/protocol/helper_names.h"
#include "helper/service/refusal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ondrel::helper {

// Owns one read-only mapping and unmaps it when the last shared_ptr to it goes. If mmap fails the
// constructor throws, so the destructor never runs without a mapping.
struct BatchFileMapping {
    BatchFileMapping(int descriptor, std::size_t file_size) : size(file_size)
    {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            throw Refusal(ERROR_REFUSED, std::string("the batch file cannot be mapped: ") + std::strerror(errno));
        }
        bytes = static_cast<const std::uint8_t*>(mapped);
    }
    ~BatchFileMapping() { ::munmap(const_cast<std::uint8_t*>(bytes), size); }
    BatchFileMapping(const BatchFileMapping&) = delete;
    BatchFileMapping& operator=(const BatchFileMapping&) = delete;

    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

BatchFile read_batch_file(int descriptor, std::size_t largest, std::size_t records_size)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Refusal(ERROR_REFUSED, "a batch comes in a shared-memory file");
    }
    // The query fails for a file that does not support seals, such as one on an ordinary disk, so
    // a negative answer is refused like a missing seal.
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        throw Refusal(ERROR_REFUSED, "a batch file must be sealed against shrinking");
    }
    // Sealed first, measured after: the size cannot drop below what is measured here.
    if (::fstat(descriptor, &info) != 0 || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > largest) {
        throw Refusal(ERROR_REFUSED, "a batch file holds 1 to " + std::to_string(largest) + " bytes, not " +
                                         std::to_string(info.st_size));
    }
    BatchFile file{descriptor, info.st_dev, info.st_ino, static_cast<std::size_t>(info.st_size), {}};
    if (file.size < records_size) {
        throw Refusal(ERROR_REFUSED,
                      "the batch file holds fewer than its " + std::to_string(records_size) + " bytes of records");
    }
    file.records.resize(records_size);
    // Copies the records out, so later writes by the caller cannot change what was checked. A
    // short read is refused as well as a failed one.
    if (::pread(descriptor, file.records.data(), records_size, 0) != static_cast<ssize_t>(records_size)) {
        throw Refusal(ERROR_REFUSED, "the records of the batch file cannot be read");
    }
    return file;
}

MappedBatchFile::MappedBatchFile(const BatchFile& file, KeptBatchMappings& kept)
{
    // Held while mapping too, so two batches of one user cannot both miss and map the same file
    // twice.
    std::lock_guard<std::mutex> lock(kept.mutex_);
    auto& entries = kept.kept_;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const KeptBatchMappings::Kept& entry) {
        // A kept mapping keeps its file alive, so the inode number cannot pass to another file
        // meanwhile. The size must match as well: a file that has grown needs a longer mapping.
        // Empty slots have no mapping and are skipped.
        return entry.mapping && entry.device == file.device && entry.inode == file.inode && entry.size == file.size;
    });
    if (found != entries.end()) {
        mapping_ = found->mapping;
        // Moves the hit to the front and keeps the order of the rest: A, B, C with a hit on C
        // becomes C, A, B.
        std::rotate(entries.begin(), found, found + 1);
        return;
    }
    mapping_ = std::make_shared<const BatchFileMapping>(file.descriptor, file.size);
    // Brings the least recently used slot to the front to be overwritten. A batch still using the
    // mapping dropped there holds its own shared_ptr, so its bytes stay valid.
    std::rotate(entries.begin(), entries.end() - 1, entries.end());
    entries.front() = {file.device, file.inode, file.size, mapping_};
}

const std::uint8_t* MappedBatchFile::bytes() const
{
    return mapping_->bytes;
}

std::size_t MappedBatchFile::size() const
{
    return mapping_->size;
}

}  // namespace ondrel::helper
