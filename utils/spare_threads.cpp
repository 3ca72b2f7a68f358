/*
 * Runs each piece of work on a thread that is waiting for one, or on a new thread. The caller
 * queues work under the mutex and wakes a waiter, which takes it, runs it unlocked and waits again
 * until the idle limit passes. An expiring thread leaves its id behind, and a later call of run or
 * thread_count joins it.
 */
#include "utils/spare_threads.h"

#include <utility>

namespace ondrel {

SpareThreads::SpareThreads(std::chrono::milliseconds idle_limit) : idle_limit_(idle_limit) {}

SpareThreads::~SpareThreads()
{
    std::map<std::thread::id, std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        // Taken out so that the joins below run without the mutex, which the threads need to leave
        // their wait.
        threads = std::move(threads_);
        ended_.clear();
    }
    handed_.notify_all();
    for (auto& entry : threads)
        entry.second.join();
}

void SpareThreads::run(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    join_ended();
    // A woken thread counts as waiting until it has the mutex back: with two waiting and one piece
    // queued, a second is queued and a third starts a thread.
    if (handed_work_.size() < waiting_) {
        handed_work_.push_back(std::move(work));
        handed_.notify_one();
        return;
    }
    std::thread thread([this, work = std::move(work)]() mutable { serve(std::move(work)); });
    const std::thread::id id = thread.get_id();
    threads_.emplace(id, std::move(thread));  // before the thread can tell it has ended: it needs the mutex
}

void SpareThreads::serve(std::function<void()> work)
{
    for (;;) {
        work();
        work = nullptr;  // what the work holds goes with it, not with the next
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        handed_.wait_for(lock, idle_limit_, [this] { return ending_ || !handed_work_.empty(); });
        --waiting_;
        // The queue decides, not the timeout: work handed over just as the limit passes still
        // runs.
        if (handed_work_.empty()) {
            if (!ending_)
                ended_.push_back(std::this_thread::get_id());
            return;
        }
        work = std::move(handed_work_.front());
        handed_work_.pop_front();
    }
}

void SpareThreads::join_ended()
{
    for (const std::thread::id id : std::exchange(ended_, {})) {
        const auto entry = threads_.find(id);
        entry->second.join();  // past its last use of the mutex: it ends at once
        threads_.erase(entry);
    }
}

std::size_t SpareThreads::thread_count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    join_ended();
    return threads_.size();
}

std::size_t SpareThreads::waiting_count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ - handed_work_.size();
}

SpareThreads& spare_threads()
{
    static SpareThreads threads;
    return threads;
}

}  // namespace ondrel
