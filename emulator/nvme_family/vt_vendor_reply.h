#pragma once
// How the NVMe family's firmware models answer a vendor command: data-in answers copy bytes
// into the host's buffer (zeros beyond them), control and data-out commands only complete.

#include "emulator/nvme_family/maker_nvme_drive.h"
#include "emulator/shared_record_images.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ondrel::emulator {

constexpr std::uint8_t VENDOR_CONTROL = 0xF0;
constexpr std::uint8_t VENDOR_WRITE = 0xF1;
constexpr std::uint8_t VENDOR_READ = 0xF2;

// A read of no bytes carries no buffer.
inline bool is_read(const NvmeVendorCall& call)
{
    return call.opcode == VENDOR_READ && (call.data != nullptr || call.length == 0);
}

inline bool is_write(const NvmeVendorCall& call)
{
    return call.opcode == VENDOR_WRITE && call.data != nullptr;
}

inline bool is_control(const NvmeVendorCall& call)
{
    return call.opcode == VENDOR_CONTROL;
}

// The bytes of `source` from `offset` on, zeros beyond its end.
inline std::uint16_t send(const NvmeVendorCall& call, const std::uint8_t* source, std::size_t size,
                          std::size_t offset = 0)
{
    if (!is_read(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    std::fill(call.data, call.data + call.length, 0);
    if (offset < size) {
        std::copy_n(source + offset, std::min(call.length, size - offset), call.data);
    }
    return NVME_STATUS_SUCCESS;
}

inline std::uint16_t send(const NvmeVendorCall& call, const std::vector<std::uint8_t>& source, std::size_t offset = 0)
{
    return send(call, source.data(), source.size(), offset);
}

template <typename Record>
std::uint16_t send_record(const NvmeVendorCall& call, const Record& record)
{
    return send(call, reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
}

// A 4096-byte page holding `value` at `offset`.
template <typename Word>
std::vector<std::uint8_t> page_with(std::size_t offset, Word value)
{
    std::vector<std::uint8_t> page(4096, 0);
    std::memcpy(page.data() + offset, &value, sizeof value);
    return page;
}

}  // namespace ondrel::emulator
