#pragma once
// What both command sets offer the facade: buffer rounding, text decoding, identify and the
// vendor-unique transport.

#include "disk/platform/buffer.h"
#include "disk/record/value.h"
#include "disk/standard/ata_taskfile.h"

#include <cstddef>
#include <cstdint>

namespace ondrel {

class CommandSet {
public:
    virtual ~CommandSet() = default;

    // `size` rounded up to the command set's transfer unit (0 stays 0).
    virtual std::size_t aligned(std::size_t size) const = 0;
    // Byte-swapped text fields: swap every pair, decode strictly, strip blanks and zero bytes.
    std::string swap_word(Bytes& data) const;

    virtual Record read_identify() = 0;
    virtual void read_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data) = 0;
    virtual void write_vendor(int cmd, int subcmd, std::uint64_t lba, Buffer data,
                              ATA_TASKFILE* taskfile = nullptr) = 0;
    virtual void ctrl_vendor(int cmd, int subcmd, std::uint64_t lba, ATA_TASKFILE* taskfile = nullptr) = 0;
};

inline std::size_t round_up(std::size_t size, std::size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

}  // namespace ondrel
