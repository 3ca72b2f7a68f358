// Work on many items with a bounded number of threads.
#include "utils/parallel_for.h"

#include "support/meeting_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using ondrel::parallel_for;

TEST(ParallelFor, WorksOnEveryIndexOnce)
{
    const struct {
        std::size_t count;
        std::size_t width;
    } cases[] = {{0, 8}, {1, 8}, {3, 8}, {8, 8}, {25, 8}, {25, 1}, {5, 0}};
    for (const auto& item : cases) {
        std::vector<std::atomic<int>> calls(item.count);
        parallel_for(item.count, item.width, [&calls](std::size_t index) { ++calls.at(index); });
        for (std::size_t index = 0; index < item.count; ++index)
            EXPECT_EQ(calls[index].load(), 1) << "index " << index << " of " << item.count << ", width " << item.width;
    }
}

TEST(ParallelFor, RunsWidthItemsAtOnceAndNeverMore)
{
    // Every item waits until four are there at the same time: only four threads side by side get
    // past the first four items.
    MeetingPoint four(4, 15000);
    parallel_for(12, 4, [&four](std::size_t) { four.arrive(); });
    EXPECT_TRUE(four.met());
    EXPECT_LE(four.most_at_once(), 4);
}

TEST(ParallelFor, RaisesTheFirstFailureOnceEveryItemIsDone)
{
    std::mutex mutex;
    std::vector<std::size_t> done;
    try {
        parallel_for(10, 3, [&](std::size_t index) {
            if (index == 7 || index == 2)
                throw std::runtime_error("item " + std::to_string(index));
            std::lock_guard<std::mutex> lock(mutex);
            done.push_back(index);
        });
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 2") << "the failure of the lowest index";
    }
    EXPECT_EQ(done.size(), 8u) << "the other items were still worked on";
}
