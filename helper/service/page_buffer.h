#pragma once
// A transfer buffer of the helper's own: zero-filled whole pages, page-aligned, at least one
// page, so that a drive that transfers more than its command asked for writes into nothing else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ondrel::helper {

class PageBuffer {
public:
    static constexpr std::size_t PAGE = 4096;

    explicit PageBuffer(std::size_t length) : length_(length)
    {
        const std::size_t capacity = length == 0 ? PAGE : (length + PAGE - 1) / PAGE * PAGE;
        bytes_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(PAGE, capacity)));
        if (!bytes_) {
            throw std::bad_alloc();
        }
        std::memset(bytes_.get(), 0, capacity);
    }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    // The length the command transfers (the buffer itself holds whole pages).
    std::size_t size() const { return length_; }

private:
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes_;
    std::size_t length_;
};

}  // namespace ondrel::helper
