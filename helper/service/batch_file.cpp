#include "helper/service/batch_file.h"

#include "helper/service/device_requests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::helper {

namespace {
constexpr std::size_t READ_PIECE = 1u << 20;

// Reads what it can; the bytes read, or a text saying why it stopped short.
std::size_t read_some(int descriptor, std::size_t offset, std::size_t size, std::uint8_t* into, std::string& why)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            why = std::string("reading the batch file: ") + std::strerror(errno);
            break;
        }
        if (got == 0) {
            why = "the batch file was cut while it was read";
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}
}  // namespace

std::size_t batch_file_size(int descriptor, std::size_t largest)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Refusal(ERROR_REFUSED, "a batch comes in a shared-memory file");
    }
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > largest) {
        throw Refusal(ERROR_REFUSED, "a batch file holds 1 to " + std::to_string(largest) + " bytes, not " +
                                         std::to_string(info.st_size));
    }
    return static_cast<std::size_t>(info.st_size);
}

void read_batch_bytes(int descriptor, std::size_t offset, std::size_t size, std::uint8_t* into)
{
    std::string why;
    if (read_some(descriptor, offset, size, into, why) != size) {
        throw Refusal(ERROR_REFUSED, why);
    }
}

BatchDataReader::BatchDataReader(int descriptor, std::size_t offset, std::size_t size, std::vector<std::uint8_t>& into)
    : into_(into)
{
    into_.resize(size);
    reader_ = std::thread([this, descriptor, offset] { read_all(descriptor, offset); });
}

BatchDataReader::~BatchDataReader()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    reader_.join();
}

void BatchDataReader::read_all(int descriptor, std::size_t offset)
{
    std::size_t done = 0;
    while (done < into_.size()) {
        const std::size_t piece = std::min(READ_PIECE, into_.size() - done);
        std::string why;
        const std::size_t got = read_some(descriptor, offset + done, piece, into_.data() + done, why);
        std::lock_guard<std::mutex> lock(mutex_);
        done += got;
        ready_ = done;
        if (got < piece) {
            failure_ = why;
        }
        progress_.notify_all();
        if (got < piece || stop_) {
            return;
        }
    }
}

void BatchDataReader::wait_for(std::size_t size)
{
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] { return ready_ >= size || !failure_.empty(); });
    if (ready_ < size) {
        throw Refusal(ERROR_REFUSED, failure_);
    }
}

}  // namespace ondrel::helper
