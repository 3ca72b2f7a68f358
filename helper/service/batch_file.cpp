#include "helper/service/batch_file.h"

#include "helper/service/device_requests.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

namespace ondrel::helper {

struct MappedBatchFile::Mapping {
    Mapping(int descriptor, std::size_t file_size) : size(file_size)
    {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            throw Refusal(ERROR_REFUSED, std::string("the batch file cannot be mapped: ") + std::strerror(errno));
        }
        bytes = static_cast<const std::uint8_t*>(mapped);
    }
    ~Mapping() { ::munmap(const_cast<std::uint8_t*>(bytes), size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

namespace {

// The file a mapping was made of: a descriptor passed with the next call is another number for
// the same file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t size = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size;
    }
};

FileIdentity checked_file(int descriptor, std::size_t largest)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Refusal(ERROR_REFUSED, "a batch comes in a shared-memory file");
    }
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        throw Refusal(ERROR_REFUSED, "a batch file must be sealed against shrinking");
    }
    // Sealed first, measured after: the size cannot drop below what is measured here.
    if (::fstat(descriptor, &info) != 0 || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > largest) {
        throw Refusal(ERROR_REFUSED, "a batch file holds 1 to " + std::to_string(largest) + " bytes, not " +
                                         std::to_string(info.st_size));
    }
    return {info.st_dev, info.st_ino, static_cast<std::size_t>(info.st_size)};
}

struct KeptMapping {
    FileIdentity file;
    std::shared_ptr<const MappedBatchFile::Mapping> mapping;
};

}  // namespace

MappedBatchFile::MappedBatchFile(int descriptor, std::size_t largest)
{
    thread_local std::array<KeptMapping, 2> kept;  // the most recent first
    const FileIdentity file = checked_file(descriptor, largest);
    if (kept[0].mapping && kept[0].file == file) {
        mapping_ = kept[0].mapping;
        return;
    }
    if (kept[1].mapping && kept[1].file == file) {
        std::swap(kept[0], kept[1]);
        mapping_ = kept[0].mapping;
        return;
    }
    mapping_ = std::make_shared<const Mapping>(descriptor, file.size);
    kept[1] = std::move(kept[0]);
    kept[0] = {file, mapping_};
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
