#pragma once
// The streamed tables of the P4 generation (and every grown bad-block table): a size query
// starts a stream, and every read at lba 0 answers the next piece of it.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ondrel::emulator {

class VtTableStreams {
public:
    // Streams `table` for the command (code, sub) from its first byte on.
    void start(int code, int sub, std::vector<std::uint8_t> table);
    // True while the stream of the command has bytes left.
    bool active(int code, int sub) const;
    // The next `length` bytes (zeros past the end of the table); the stream ends once its last
    // byte was sent.
    void next(int code, int sub, std::uint8_t* data, std::size_t length);
    void clear() { streams_.clear(); }

private:
    struct Stream {
        std::vector<std::uint8_t> table;
        std::size_t position = 0;
    };
    std::map<std::pair<int, int>, Stream> streams_;
};

}  // namespace ondrel::emulator
