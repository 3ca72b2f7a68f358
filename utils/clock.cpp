/*
 * Routes sleeps through one shared clock object that can be replaced while the program runs. The
 * free sleep function takes the installed clock, which waits either the full time or a scaled one.
 */
#include "utils/clock.h"

#include "utils/cancellation.h"

#include <thread>

namespace ondrel {

void RealClock::sleep_for(Milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::chrono::nanoseconds RealClock::real_duration(Milliseconds duration) const
{
    return duration;
}

std::chrono::system_clock::time_point RealClock::now() const
{
    return std::chrono::system_clock::now();
}

void ScaledClock::sleep_for(Milliseconds duration)
{
    std::this_thread::sleep_for(real_duration(duration));
}

std::chrono::nanoseconds ScaledClock::real_duration(Milliseconds duration) const
{
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    // With a factor of 0.5, 3 ms is 3,000,000 ns and becomes 1,500,000 ns; the cast drops any
    // fraction of a nanosecond.
    return std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(nanos) * factor_));
}

std::chrono::system_clock::time_point ScaledClock::now() const
{
    return std::chrono::system_clock::now();
}

namespace {
std::shared_ptr<Clock>& clock_slot()
{
    static std::shared_ptr<Clock> slot = std::make_shared<RealClock>();
    return slot;
}
}  // namespace

std::shared_ptr<Clock> clock_ptr()
{
    return std::atomic_load(&clock_slot());
}

Clock& clock()
{
    // The installed clock lives until the process ends or another one is installed by a test
    // between runs, so handing out a reference is safe.
    return *clock_ptr();
}

void install_clock(std::shared_ptr<Clock> clock)
{
    std::atomic_store(&clock_slot(), std::move(clock));
}

void sleep_for(Milliseconds duration)
{
    throw_if_cancelled();
    // The returned pointer holds the clock until the sleep ends, even if another is installed
    // meanwhile. A stop flag raised during the wait does not shorten it; the check after it
    // throws.
    clock_ptr()->sleep_for(duration);
    throw_if_cancelled();
}

}  // namespace ondrel
