/*
 * Keeps one stop flag per thread, which nested guards swap in and put back in reverse order, and
 * throws at a check once it is raised.
 */
#include "utils/cancellation.h"

namespace ondrel {

namespace {
thread_local std::shared_ptr<StopFlag> current_flag;
}

void throw_if_cancelled()
{
    if (current_flag && current_flag->stop.load()) {
        throw operation_cancelled();
    }
}

CancellationScope::CancellationScope(std::shared_ptr<StopFlag> flag) : previous_(std::move(current_flag))
{
    current_flag = std::move(flag);
}

CancellationScope::~CancellationScope()
{
    current_flag = std::move(previous_);
}

}  // namespace ondrel
