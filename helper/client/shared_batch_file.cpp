#include "helper/client/shared_batch_file.h"

#include <cerrno>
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
        size_ = size;
    }
}

void SharedBatchFile::write(std::size_t offset, const void* bytes, std::size_t size)
{
    const auto* from = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor_, from, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("writing the batch file");
        }
        from += written;
        offset += static_cast<std::size_t>(written);
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace ondrel::helper
