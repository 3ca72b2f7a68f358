#include "helper/service/batch_file.h"

#include "helper/service/device_requests.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ondrel::helper {

void read_batch_file(int descriptor, std::size_t largest, std::vector<std::uint8_t>& into)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Refusal(ERROR_REFUSED, "a batch comes in a shared-memory file");
    }
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > largest) {
        throw Refusal(ERROR_REFUSED, "a batch file holds 1 to " + std::to_string(largest) + " bytes, not " +
                                         std::to_string(info.st_size));
    }
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "reading the batch file");
        }
        if (got == 0) {
            throw Refusal(ERROR_REFUSED, "the batch file was cut while it was read");
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace ondrel::helper
