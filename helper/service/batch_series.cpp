/*
 * Runs the jobs of one series in the order their turns were taken, whatever order they are filled
 * in. If the second turn is filled first, nothing starts; filling the first starts one worker,
 * which runs both.
 */
#include "helper/service/batch_series.h"

#include <utility>

namespace ondrel::helper {

std::shared_ptr<BatchSeries::Turn> BatchSeries::take_turn()
{
    std::lock_guard<std::mutex> lock(mutex_);
    turns_.push_back(std::make_shared<Turn>());
    return turns_.back();
}

void BatchSeries::fill(const std::shared_ptr<Turn>& turn, std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    turn->job = std::move(job);
    turn->filled = true;
    if (!running_ && turns_.front()->filled) {
        running_ = true;
        // The captured pointer keeps the series alive until the worker is done.
        workers_.start([self = shared_from_this()] { self->run_queued(); });
    }
}

void BatchSeries::run_queued()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (turns_.empty() || !turns_.front()->filled) {
                // Cleared under the same lock as the check, so a fill that comes next sees it and
                // starts a worker.
                running_ = false;
                return;
            }
            job = std::move(turns_.front()->job);
            turns_.pop_front();
        }
        // Runs unlocked, so a job may call set_last_ran_whole, which takes the same mutex.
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
