#pragma once
// Threads kept for short pieces of work that must run beside their caller: a call with a time
// limit, a write the window's thread does not wait for. Starting a thread costs far more than
// the work it is started for (a stack, thread-local storage, the kernel's bookkeeping), and a
// drive job asks for several; a thread that has finished its work waits a while for the next
// instead of ending. A piece of work that never returns keeps its thread, and a new one is
// started for the next: nothing ever waits for a thread to come free.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrel {

class SpareThreads {
public:
    // How long a thread without work waits for more before it ends.
    static constexpr std::chrono::milliseconds IDLE_LIMIT{10000};

    explicit SpareThreads(std::chrono::milliseconds idle_limit = IDLE_LIMIT);
    // Ends the threads without work and waits for the others to finish theirs.
    ~SpareThreads();
    SpareThreads(const SpareThreads&) = delete;
    SpareThreads& operator=(const SpareThreads&) = delete;

    // Runs `work` on a waiting thread, or on a new one when none waits. Raises std::system_error
    // when no thread can be started. `work` must not raise: what it raises ends the process.
    void run(std::function<void()> work);

    // Threads started and not yet ended, and those of them waiting for work (for tests).
    std::size_t thread_count();
    std::size_t waiting_count();

private:
    // A thread's life: its first work, then whatever it is handed while it waits.
    void serve(std::function<void()> work);
    // Joins the threads that have ended. Called with the mutex held.
    void join_ended();

    const std::chrono::milliseconds idle_limit_;
    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<std::function<void()>> handed_work_;  // never more than waiting_ items
    std::size_t waiting_ = 0;
    bool ending_ = false;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> ended_;
};

// The process's spare threads.
SpareThreads& spare_threads();

}  // namespace ondrel
