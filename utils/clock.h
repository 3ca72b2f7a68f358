#pragma once
// The clock seam. Every sleep with a fixed duration goes through here, so the product waits
// in real time while tests and the demo run the same procedures on a scaled or virtual clock.

#include <chrono>
#include <memory>

namespace ondrel {

using Milliseconds = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the calling thread for a duration of this clock's time.
    virtual void sleep_for(Milliseconds duration) = 0;
    // How long a duration of this clock's time lasts in real time (used for waits on other threads).
    virtual std::chrono::nanoseconds real_duration(Milliseconds duration) const = 0;
    // Wall-clock time as this clock sees it (dates in file names, log stamps).
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class RealClock : public Clock {
public:
    void sleep_for(Milliseconds duration) override;
    std::chrono::nanoseconds real_duration(Milliseconds duration) const override;
    std::chrono::system_clock::time_point now() const override;
};

// Runs time at `factor` times real speed: a factor of 0.001 makes a second last a millisecond.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double factor) : factor_(factor) {}
    void sleep_for(Milliseconds duration) override;
    std::chrono::nanoseconds real_duration(Milliseconds duration) const override;
    std::chrono::system_clock::time_point now() const override;

private:
    double factor_;
};

// The process-wide clock; a real clock until another is installed.
Clock& clock();
std::shared_ptr<Clock> clock_ptr();
void install_clock(std::shared_ptr<Clock> clock);

// Sleeps through the process-wide clock. Inside a time-limited call whose limit has passed,
// raises operation_cancelled instead of going on.
void sleep_for(Milliseconds duration);

}  // namespace ondrel
