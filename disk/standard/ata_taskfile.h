#pragma once
// The ATA registers a command returned (the ATA call shape's `taskfile`).

#include <cstddef>
#include <cstdint>

namespace ondrel {

struct ATA_TASKFILE {
    std::uint16_t feature = 0;
    std::uint16_t scnt = 0;
    std::uint8_t command = 0;
    std::uint8_t device = 0;
    std::uint8_t lbal = 0;
    std::uint8_t lbam = 0;
    std::uint8_t lbah = 0;
    std::uint8_t prelbal = 0;
    std::uint8_t prelbam = 0;
    std::uint8_t prelbah = 0;
};
static_assert(sizeof(ATA_TASKFILE) == 12);
static_assert(offsetof(ATA_TASKFILE, command) == 4);
static_assert(offsetof(ATA_TASKFILE, prelbah) == 11);

}  // namespace ondrel
