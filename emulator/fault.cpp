/*
 * Decides which commands to a virtual drive fail, and how. Rules wait in the plan in the order
 * they were added; take walks them for one command and hands back a copy of the first that fires.
 * For an answer_word fault, patch_answer overwrites four bytes of an answer. One mutex covers the
 * list and its counters.
 */
#include "emulator/fault.h"

#include <cstring>

namespace ondrel::emulator {

std::function<bool(const CommandView&)> opcode_is(std::uint8_t opcode)
{
    return [opcode](const CommandView& command) { return command.opcode == opcode; };
}

std::function<bool(const CommandView&)> vendor_feature_is(std::uint32_t feature)
{
    return [feature](const CommandView& command) {
        const bool vendor = command.nvme ? command.opcode >= 0xF0 : command.opcode == 0xFF;
        return vendor && command.feature == feature;
    };
}

Fault answer_word(std::size_t offset, std::uint32_t word, std::function<bool(const CommandView&)> match, int times)
{
    Fault fault(FaultKind::answer_word, 0, std::move(match), 0, times);
    fault.offset = offset;
    fault.word = word;
    return fault;
}

void patch_answer(const Fault& fault, std::uint8_t* data, std::size_t length)
{
    // The offset is compared first so that the subtraction cannot wrap. In 4096 bytes, offset 4092
    // still fits and 4093 leaves the answer untouched.
    if (fault.kind == FaultKind::answer_word && data != nullptr && fault.offset <= length &&
        sizeof fault.word <= length - fault.offset) {
        std::memcpy(data + fault.offset, &fault.word, sizeof fault.word);
    }
}

void FaultPlan::add(Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultPlan::take(const CommandView& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& fault : faults_) {
        // Matchers run while the mutex is held, so a matcher must not call back into the same
        // plan.
        if (fault.times == 0 || (fault.match && !fault.match(command))) {
            continue;
        }
        // A rule that is still skipping lets later rules see the command. With skip 2 and times 1
        // the third match fires and later ones pass; a times of -1 is never counted down.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.times > 0) {
            --fault.times;
        }
        return fault;
    }
    return std::nullopt;
}

}  // namespace ondrel::emulator
