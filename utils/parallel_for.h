#pragma once
// Work on many independent items with a bounded number of threads: each thread takes the next
// item not yet taken until none is left, and all of them have ended when the call returns.

#include <cstddef>
#include <functional>

namespace ondrel {

// Calls `work(index)` once for every index below `count`, on at most `width` threads at a time
// (the calling thread waits). An exception a call raises is raised again from here once every
// thread has ended (the one of the lowest index when several calls raised); the other indexes
// are still worked on.
void parallel_for(std::size_t count, std::size_t width, const std::function<void(std::size_t index)>& work);

}  // namespace ondrel
