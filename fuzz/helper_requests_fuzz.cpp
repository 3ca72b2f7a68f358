// ondrel-helper's request decoding on arbitrary bytes, as any local user may send them: an admin
// command record with its data, an SG_IO header with its command block and data, and a batch
// file. Whatever comes in is refused with a Refusal or checked whole; nothing else may escape,
// and nothing is issued (checking never reaches a drive).
//
// Input: a selector byte, then the request's bytes (a batch's count in its next two bytes).
#include "helper/protocol/transfer_limits.h"
#include "helper/service/device_requests.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

void admin(const std::uint8_t* data, std::size_t size)
{
    const std::size_t record = std::min(size, ondrel::helper::NVME_RECORD_BYTES);
    (void)ondrel::helper::check_nvme_admin(bytes(data, record), bytes(data + record, size - record));
}

void sg_io(const std::uint8_t* data, std::size_t size)
{
    const std::size_t header = std::min(size, ondrel::helper::SG_HEADER_BYTES);
    const std::size_t cdb = std::min<std::size_t>(size - header, 16);
    (void)ondrel::helper::check_sg_io(bytes(data, header), bytes(data + header, cdb),
                                      bytes(data + header + cdb, size - header - cdb));
}

void batch(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return;
    }
    const std::uint32_t count = data[0] | data[1] << 8;
    const int file = ::memfd_create("fuzz-batch", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0) {
        return;
    }
    if (::write(file, data + 2, size - 2) == static_cast<ssize_t>(size - 2) &&
        ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK) == 0) {
        try {
            (void)ondrel::helper::check_nvme_batch(count, file);
        } catch (const ondrel::helper::Refusal&) {
        }
    }
    ::close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    try {
        switch (data[0] % 3) {
        case 0:
            admin(data + 1, size - 1);
            break;
        case 1:
            sg_io(data + 1, size - 1);
            break;
        default:
            batch(data + 1, size - 1);
            break;
        }
    } catch (const ondrel::helper::Refusal&) {
    }
    return 0;
}
