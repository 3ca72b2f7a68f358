/*
 * Spreads indexed work over helper threads that draw from one atomic counter and store failures in
 * one slot per index. The inner scope joins them all before the slots are read, so neither side
 * needs a lock.
 */
#include "utils/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace ondrel {

namespace {

// Threads that are joined however the scope is left.
class JoinedThreads {
public:
    JoinedThreads() = default;
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    ~JoinedThreads()
    {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    template <typename F>
    void start(F body)
    {
        threads_.emplace_back(std::move(body));
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

void parallel_for(std::size_t count, std::size_t width, const std::function<void(std::size_t index)>& work)
{
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    const auto take_items = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                work(index);
            } catch (...) {
                errors[index] = std::current_exception();
            }
        }
    };
    {
        // Should starting a thread fail, unwinding joins those already running while errors and
        // next still exist.
        JoinedThreads threads;
        // A width of 0 still gives one helper; 3 items at width 8 start 3 threads, and no items
        // start none.
        const std::size_t helpers = std::min(count, std::max<std::size_t>(width, 1));
        for (std::size_t started = 0; started < helpers; ++started) {
            threads.start(take_items);
        }
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

}  // namespace ondrel
