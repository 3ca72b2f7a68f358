#pragma once
// A clock for tests: sleeps return at once and are recorded, virtual time moves on by their
// length. Waits on other threads (time limits) last `real_factor` of their length in real time.

#include "utils/clock.h"

#include <mutex>
#include <vector>

namespace ondrel::emulator {

class VirtualClock : public Clock {
public:
    explicit VirtualClock(double real_factor = 1.0,
                          std::chrono::system_clock::time_point start = std::chrono::system_clock::now());

    void sleep_for(Milliseconds duration) override;
    std::chrono::nanoseconds real_duration(Milliseconds duration) const override;
    std::chrono::system_clock::time_point now() const override;

    void advance(Milliseconds duration);
    std::vector<Milliseconds> sleeps() const;
    Milliseconds slept() const;
    void clear();

private:
    double real_factor_;
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    std::vector<Milliseconds> sleeps_;
};

}  // namespace ondrel::emulator
