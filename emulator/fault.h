#pragma once
// Fault injection for virtual drives: a rule picks commands and says how they fail.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace ondrel::emulator {

// What a drive is asked to do, in the terms both families share.
struct CommandView {
    bool nvme = false;
    std::uint8_t opcode = 0;    // NVMe opcode or ATA command
    std::uint32_t feature = 0;  // NVMe: cdw12 bits 31:16; ATA: features register
    std::uint64_t lba = 0;      // NVMe: cdw12 bits 15:0 and cdw13; ATA: LBA
    std::uint32_t cdw10 = 0;
    std::uint32_t cdw11 = 0;
    std::size_t data_length = 0;
};

enum class FaultKind {
    nvme_status,  // complete with this NVMe status word (0x4006, 0x4001, ...)
    ata_error,    // complete with ATA status 0x51 and error register `value` (ABRT = 4)
    ata_status,   // complete with ATA status `value` and error register ABRT (0x41 as real drives do)
    sense_key,    // complete with this sense key instead of RECOVERED ERROR
    no_sense,     // complete without sense data
    ioctl_errno,  // the ioctl itself fails with errno `value`
    io_error,     // the back-end reports a transient I/O failure with code `value`
    answer_word,  // the drive answers as usual, then the u32 at `offset` of its answer reads `word`
};

struct Fault {
    Fault(FaultKind kind_, int value_, std::function<bool(const CommandView&)> match_ = {}, int skip_ = 0,
          int times_ = 1)
        : kind(kind_), value(value_), match(std::move(match_)), skip(skip_), times(times_)
    {}

    FaultKind kind = FaultKind::nvme_status;
    int value = 0;
    std::function<bool(const CommandView&)> match;  // empty: every command
    int skip = 0;                                   // matching commands let through before the fault fires
    int times = 1;                                  // how often it fires; -1 for ever
    std::size_t offset = 0;                         // answer_word: byte offset of the word in the answer
    std::uint32_t word = 0;                         // answer_word: the little-endian value written there
};

// A drive whose answer to the matching commands carries `word` at byte `offset`: a hostile size
// or count in a header. Fires for ever unless `times` says otherwise.
Fault answer_word(std::size_t offset, std::uint32_t word, std::function<bool(const CommandView&)> match,
                  int times = -1);

// Writes the fault's word into an answer of `length` bytes when it fits there.
void patch_answer(const Fault& fault, std::uint8_t* data, std::size_t length);

// Matchers for the usual cases.
std::function<bool(const CommandView&)> opcode_is(std::uint8_t opcode);
std::function<bool(const CommandView&)> vendor_feature_is(std::uint32_t feature);

// The faults of one drive; consulted for every command it receives. A test arms faults while
// the drive's workers send it commands, so the plan guards itself.
class FaultPlan {
public:
    void add(Fault fault);
    void clear();
    // The fault that fires for this command, if any (counts are updated).
    std::optional<Fault> take(const CommandView& command);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace ondrel::emulator
