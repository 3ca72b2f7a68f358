#pragma once
// A caller's batch file (see helper/client/shared_batch_file.h) read into the helper's memory.
// Only a regular file is read, with bounded reads: a caller that changes the file meanwhile
// changes nothing but the bytes it sends. The data is read on a thread of its own while the
// commands before it are issued.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::helper {

// The size of a caller's batch file; raises a Refusal for anything but a regular file of 1 to
// `largest` bytes.
std::size_t batch_file_size(int descriptor, std::size_t largest);

// Reads `size` bytes at `offset` into `into`; raises a Refusal when the file ends first.
void read_batch_bytes(int descriptor, std::size_t offset, std::size_t size, std::uint8_t* into);

class BatchDataReader {
public:
    // Starts reading `size` bytes at `offset` into `into` (resized to `size`).
    BatchDataReader(int descriptor, std::size_t offset, std::size_t size, std::vector<std::uint8_t>& into);
    ~BatchDataReader();
    BatchDataReader(const BatchDataReader&) = delete;
    BatchDataReader& operator=(const BatchDataReader&) = delete;

    // Waits until the first `size` bytes are in; raises a Refusal when the read failed.
    void wait_for(std::size_t size);

private:
    void read_all(int descriptor, std::size_t offset);

    std::vector<std::uint8_t>& into_;
    std::mutex mutex_;
    std::condition_variable progress_;
    std::size_t ready_ = 0;
    bool stop_ = false;
    std::string failure_;
    std::thread reader_;
};

}  // namespace ondrel::helper
