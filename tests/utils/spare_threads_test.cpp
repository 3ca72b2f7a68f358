// Threads kept for short pieces of work.
#include "utils/spare_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using ondrel::SpareThreads;

namespace {

constexpr auto LONG = std::chrono::seconds(60);  // only a hang reaches it

// Runs `work` on `threads` and waits until it has run; answers the thread it ran on.
std::thread::id run_and_wait(
    SpareThreads& threads, std::function<void()> work = [] {})
{
    auto ran = std::make_shared<std::promise<std::thread::id>>();
    auto on = ran->get_future();
    threads.run([ran, work] {
        work();
        ran->set_value(std::this_thread::get_id());
    });
    EXPECT_EQ(on.wait_for(LONG), std::future_status::ready);
    return on.get();
}

// Work that holds its thread until released; `then` runs once it is released.
class HeldWork {
public:
    // Hands the work to `threads` and waits until it has started.
    void start_on(
        SpareThreads& threads, std::function<void()> then = [] {})
    {
        threads.run([released = released_, started = started_, then] {
            started->set_value();
            released.wait();
            then();
        });
        ASSERT_EQ(started_->get_future().wait_for(LONG), std::future_status::ready);
    }
    void release() { release_.set_value(); }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::shared_ptr<std::promise<void>> started_ = std::make_shared<std::promise<void>>();
};

}  // namespace

TEST(SpareThreads, AThreadThatHasFinishedTakesTheNextWork)
{
    SpareThreads threads(std::chrono::hours(1));
    const std::thread::id first = run_and_wait(threads);
    EXPECT_NE(first, std::this_thread::get_id());
    for (int round = 0; round < 3; ++round) {
        while (threads.waiting_count() == 0)
            std::this_thread::yield();
        EXPECT_EQ(run_and_wait(threads), first) << "round " << round;
    }
    EXPECT_EQ(threads.thread_count(), 1u);
}

TEST(SpareThreads, WorkThatNeverReturnsDoesNotHoldUpTheNext)
{
    HeldWork held;
    {
        SpareThreads threads(std::chrono::hours(1));
        held.start_on(threads);
        // The only thread is busy: the next work gets a thread of its own and runs meanwhile.
        run_and_wait(threads);
        EXPECT_EQ(threads.thread_count(), 2u);
        held.release();
    }  // the threads, the busy one included, have ended here
}

TEST(SpareThreads, EndingWaitsForTheWorkUnderWay)
{
    HeldWork held;
    bool finished = false;
    std::thread releaser;
    {
        SpareThreads threads(std::chrono::hours(1));
        held.start_on(threads, [&finished] { finished = true; });
        releaser = std::thread([&held] { held.release(); });
    }
    EXPECT_TRUE(finished);
    releaser.join();
}

TEST(SpareThreads, AThreadWithoutWorkEnds)
{
    SpareThreads threads(std::chrono::milliseconds(1));
    run_and_wait(threads);
    // Not a measure of time: the thread ends once its idle limit has passed, whenever that is.
    while (threads.thread_count() != 0)
        std::this_thread::yield();
    // A thread is started again for the next work.
    run_and_wait(threads);
}
