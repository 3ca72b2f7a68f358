#include "disk/analysis/sealing_stream.h"

#include "utils/disk_cipher.h"

#include <algorithm>

namespace ondrel {

namespace {

// Plain text sealed and written at a time: large enough for full-speed writes, small beside
// the record. The buffers grow to it as the text does: most sealed files are far smaller.
constexpr std::size_t chunk_size = 1 << 20;

}  // namespace

SealingStream::SealingStream(ReplacingFile& file, const AesKey256& key)
    : file_(file), encryptor_(key, AesEcb::Direction::encrypt)
{}

void SealingStream::write_character(char c)
{
    plain_.push_back(c);
    if (plain_.size() == chunk_size) {
        flush(plain_.size());
    }
}

void SealingStream::write_characters(const char* s, std::size_t length)
{
    while (length > 0) {
        const std::size_t taken = std::min(length, chunk_size - plain_.size());
        plain_.append(s, taken);
        s += taken;
        length -= taken;
        if (plain_.size() == chunk_size) {
            flush(plain_.size());
        }
    }
}

void SealingStream::finish()
{
    const std::size_t padding = padding_length(static_cast<std::size_t>(file_.size()) + plain_.size());
    plain_.append(padding, ' ');
    while (!plain_.empty()) {
        flush(std::min(plain_.size(), chunk_size));
    }
}

void SealingStream::flush(std::size_t size)
{
    if (sealed_.size() < size)
        sealed_.resize(size);
    encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain_.data()), size, sealed_.data());
    file_.write({reinterpret_cast<const char*>(sealed_.data()), size});
    plain_.erase(0, size);
}

}  // namespace ondrel
