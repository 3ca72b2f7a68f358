#include "helper/service/batch_series.h"

#include <utility>

namespace ondrel::helper {

void BatchSeries::run_in_turn(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(job));
    if (!running_) {
        running_ = true;
        workers_.start([self = shared_from_this()] { self->run_queued(); });
    }
}

void BatchSeries::run_queued()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queued_.empty()) {
                running_ = false;
                return;
            }
            job = std::move(queued_.front());
            queued_.pop_front();
        }
        job();
    }
}

bool BatchSeries::last_ran_whole() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_ran_whole_;
}

void BatchSeries::set_last_ran_whole(bool whole)
{
    std::lock_guard<std::mutex> lock(mutex_);
    last_ran_whole_ = whole;
}

}  // namespace ondrel::helper
