#include "disk/time_out.h"

#include <vector>

namespace ondrel {

namespace {
thread_local std::shared_ptr<detail::StopFlag> current_flag;

class AbandonedThreads {
public:
    ~AbandonedThreads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    void adopt(std::thread thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

AbandonedThreads& abandoned()
{
    static AbandonedThreads keeper;
    return keeper;
}
}  // namespace

void throw_if_cancelled()
{
    if (current_flag && current_flag->stop.load()) {
        throw operation_cancelled();
    }
}

namespace detail {

CancellationScope::CancellationScope(std::shared_ptr<StopFlag> flag) : previous_(std::move(current_flag))
{
    current_flag = std::move(flag);
}

CancellationScope::~CancellationScope()
{
    current_flag = std::move(previous_);
}

void adopt_abandoned(std::thread thread)
{
    abandoned().adopt(std::move(thread));
}

}  // namespace detail
}  // namespace ondrel
