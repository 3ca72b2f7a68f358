/*
 * Keeps a virtual time that sleep_for and advance move on without waiting. Only sleep_for also
 * records the duration, so slept sums the sleeps and leaves out advances. One mutex guards the
 * time and the list, so threads can share the clock.
 */
#include "emulator/virtual_clock.h"

#include <numeric>

namespace ondrel::emulator {

VirtualClock::VirtualClock(double real_factor, std::chrono::system_clock::time_point start)
    : real_factor_(real_factor), now_(start)
{}

void VirtualClock::sleep_for(Milliseconds duration)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(duration);
    now_ += duration;
}

std::chrono::nanoseconds VirtualClock::real_duration(Milliseconds duration) const
{
    // With a factor of 0.01, a limit of 200 ms lasts 2 ms of real time.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    return std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(nanos) * real_factor_));
}

std::chrono::system_clock::time_point VirtualClock::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void VirtualClock::advance(Milliseconds duration)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += duration;
}

std::vector<Milliseconds> VirtualClock::sleeps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

Milliseconds VirtualClock::slept() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::accumulate(sleeps_.begin(), sleeps_.end(), Milliseconds(0));
}

void VirtualClock::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgets the recorded sleeps only; the virtual time stays where it is.
    sleeps_.clear();
}

}  // namespace ondrel::emulator
