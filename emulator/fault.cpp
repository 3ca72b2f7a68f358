#include "emulator/fault.h"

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

std::optional<Fault> FaultPlan::take(const CommandView& command)
{
    for (auto& fault : faults_) {
        if (fault.times == 0 || (fault.match && !fault.match(command))) {
            continue;
        }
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
