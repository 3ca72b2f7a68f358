#pragma once
// Cooperative cancellation of work running on a helper thread: the owner raises the flag, the
// work notices at its next cancellation point (every clock sleep is one).

#include <atomic>
#include <memory>
#include <stdexcept>

namespace ondrel {

class operation_cancelled : public std::runtime_error {
public:
    operation_cancelled() : std::runtime_error("operation cancelled at its time limit") {}
};

struct StopFlag {
    std::atomic<bool> stop{false};
};

// Raises operation_cancelled when the work running on this thread was asked to stop.
void throw_if_cancelled();

// Makes `flag` the calling thread's stop flag for the lifetime of the guard.
class CancellationScope {
public:
    explicit CancellationScope(std::shared_ptr<StopFlag> flag);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    std::shared_ptr<StopFlag> previous_;
};

}  // namespace ondrel
