/*
 * Builds the memory file in which batches reach the helper. The first resize creates and seals the
 * file, later ones grow it and replace the mapping, and write copies into that mapping, so a
 * resize must come before any write that carries data.
 */
#include "helper/client/shared_batch_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace ondrel::helper {

namespace {
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}
}  // namespace

SharedBatchFile::~SharedBatchFile()
{
    unmap();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void SharedBatchFile::resize(std::size_t size)
{
    if (descriptor_ < 0) {
        descriptor_ = ::memfd_create("ondrel-batch", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (descriptor_ < 0) {
            fail("memfd_create");
        }
        // The helper maps the file: a file that could shrink under its reads would kill it.
        if (::fcntl(descriptor_, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
            fail("sealing the batch file");
        }
    }
    if (size > size_) {
        if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
            fail("sizing the batch file");
        }
        // The old mapping covers only the old length, so it gives way to one of the whole file. It
        // goes while size_ still holds the length it was mapped with, which munmap needs.
        unmap();
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
        if (mapped == MAP_FAILED) {
            fail("mapping the batch file");
        }
        mapped_ = static_cast<std::uint8_t*>(mapped);
        size_ = size;
    }
}

void SharedBatchFile::unmap()
{
    if (mapped_ != nullptr) {
        ::munmap(mapped_, size_);
        mapped_ = nullptr;
    }
}

void SharedBatchFile::write(std::size_t offset, const void* bytes, std::size_t size)
{
    // Subtracting avoids the overflow that offset + size could have: with size_ 4096 and offset
    // 4000, a size of 100 exceeds the 96 bytes left and is refused.
    if (offset > size_ || size > size_ - offset) {
        throw std::out_of_range("a write beyond the end of the batch file");
    }
    std::memcpy(mapped_ + offset, bytes, size);
}

}  // namespace ondrel::helper
