#pragma once
// A point where threads wait for one another: each thread that arrives waits until `wanted`
// threads are there at the same time, and then all of them go on. It shows that work really runs
// side by side without looking at a clock: a sequential run never gets `wanted` threads there.
// The time limit only turns such a run into a failure instead of a hang (`met` stays false, and
// from then on nobody waits).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

class MeetingPoint {
public:
    MeetingPoint(int wanted, int limit_ms) : wanted_(wanted), limit_ms_(limit_ms) {}

    void arrive()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        most_at_once_ = std::max(most_at_once_, inside_);
        if (inside_ >= wanted_) {
            met_ = true;
            everyone_.notify_all();
        }
        if (!met_ && !gave_up_ &&
            !everyone_.wait_for(lock, std::chrono::milliseconds(limit_ms_), [this] { return met_ || gave_up_; })) {
            gave_up_ = true;
            everyone_.notify_all();
        }
        --inside_;
    }

    // `wanted` threads were there at once.
    bool met() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return met_;
    }

    // The most threads that were there at the same time.
    int most_at_once() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return most_at_once_;
    }

private:
    const int wanted_;
    const int limit_ms_;
    mutable std::mutex mutex_;
    std::condition_variable everyone_;
    int inside_ = 0;
    int most_at_once_ = 0;
    bool met_ = false;
    bool gave_up_ = false;
};
