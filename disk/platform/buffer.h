#pragma once
// A caller-owned transfer buffer: a contiguous byte area whose size is the transfer length.
// The driver keeps no copy and no reference after a call returns.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ondrel {

class Buffer {
public:
    Buffer() = default;        // no data
    Buffer(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no data
    Buffer(void* data, std::size_t size) : data_(static_cast<std::uint8_t*>(data)), size_(size) {}
    Buffer(std::vector<std::uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}  // NOLINT
    template <typename Record, typename = std::enable_if_t<std::is_trivially_copyable_v<Record> &&
                                                           !std::is_same_v<std::remove_cv_t<Record>, Buffer> &&
                                                           !std::is_pointer_v<Record>>>
    Buffer(Record& record) : data_(reinterpret_cast<std::uint8_t*>(&record)), size_(sizeof(Record))  // NOLINT
    {}

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool present() const { return data_ != nullptr; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace ondrel
