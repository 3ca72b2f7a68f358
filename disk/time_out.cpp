/*
 * Holds threads that callers hand over until process exit, when the static keeper's destructor
 * waits for each one to finish.
 */
#include "disk/time_out.h"

#include <vector>

namespace ondrel {

namespace {
class AbandonedThreads {
public:
    ~AbandonedThreads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& thread : threads_) {
            // Joining a non-joinable thread would throw, while destroying a joinable one would
            // terminate the process.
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

namespace detail {

void adopt_abandoned(std::thread thread)
{
    abandoned().adopt(std::move(thread));
}

}  // namespace detail
}  // namespace ondrel
