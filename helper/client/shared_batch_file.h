#pragma once
// How a batch of admin commands travels to the helper: a shared-memory file (memfd) that holds
// the records (72 bytes each) followed by the data of every record that sends data, one after
// another, passed beside the call rather than through the bus. The helper maps it, so the file is
// sealed against shrinking: it only ever grows, and is kept for the next batch. The caller writes
// through a mapping of its own, which spares a system call and a page lookup per page.

#include <cstddef>
#include <cstdint>

namespace ondrel::helper {

class SharedBatchFile {
public:
    SharedBatchFile() = default;
    ~SharedBatchFile();
    SharedBatchFile(const SharedBatchFile&) = delete;
    SharedBatchFile& operator=(const SharedBatchFile&) = delete;

    // Makes the file at least `size` bytes long (it never shrinks). Raises std::system_error when
    // the system refuses.
    void resize(std::size_t size);
    // Puts `size` bytes at `offset` (within the size set).
    void write(std::size_t offset, const void* bytes, std::size_t size);
    int descriptor() const { return descriptor_; }

private:
    void unmap();

    int descriptor_ = -1;
    std::size_t size_ = 0;
    std::uint8_t* mapped_ = nullptr;
};

}  // namespace ondrel::helper
