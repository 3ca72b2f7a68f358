/*
 * Keeps one table per (code, sub) with a read position, hands it out piece by piece and drops it
 * once the position reaches the end.
 */
#include "emulator/nvme_family/vt_table_stream.h"

#include <algorithm>

namespace ondrel::emulator {

// Starting again replaces an unfinished stream and goes back to byte 0.
void VtTableStreams::start(int code, int sub, std::vector<std::uint8_t> table)
{
    streams_[{code, sub}] = Stream{std::move(table), 0};
}

bool VtTableStreams::active(int code, int sub) const
{
    const auto found = streams_.find({code, sub});
    return found != streams_.end() && found->second.position < found->second.table.size();
}

void VtTableStreams::next(int code, int sub, std::uint8_t* data, std::size_t length)
{
    std::fill(data, data + length, 0);
    const auto found = streams_.find({code, sub});
    if (found == streams_.end()) {
        return;
    }
    Stream& stream = found->second;
    if (stream.position < stream.table.size()) {
        const std::size_t count = std::min(length, stream.table.size() - stream.position);
        std::copy_n(stream.table.begin() + static_cast<std::ptrdiff_t>(stream.position), count, data);
    }
    // Advances by the full request, even past the end: 5000 bytes read in pieces of 4096 give
    // 4096, then 904 and 3192 zeros, and the stream is erased.
    stream.position += length;
    if (stream.position >= stream.table.size()) {
        streams_.erase(found);
    }
}

}  // namespace ondrel::emulator
