#pragma once
// A latch that holds another thread at a chosen step (a scan's probe of a drive, a drive's answer
// to one command) for as long as the test wants: the test closes it, starts the work and looks
// at what it does while the work certainly waits; releasing the latch lets the work go on.
// Nothing here depends on how fast anything runs: the waits are on conditions, and their time
// limits only turn a hang into a failure.

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

class HoldingLatch {
public:
    explicit HoldingLatch(int limit_ms) : limit_ms_(limit_ms) {}

    // Threads passing from now on wait until `release`.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

    // Lets the waiting thread and every later one through.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    // On the held thread, at the step: waits while the latch is closed. The thread running
    // `run_events_until_held` hears of the wait through a queued event. A latch nobody releases
    // lets the thread go on at the time limit and remembers it (`gave_up`).
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (open_ || gave_up_)
            return;  // once it gave up it holds no one, so a failing test ends soon
        ++waiting_;
        if (listener_)  // by name: Qt makes the call's event, not a functor of this thread
            QMetaObject::invokeMethod(listener_, "quit", Qt::QueuedConnection);
        if (!opened_.wait_for(lock, std::chrono::milliseconds(limit_ms_), [this] { return open_; }))
            gave_up_ = true;
        --waiting_;
    }

    // Runs the calling thread's event loop until a thread waits at the latch and its queued notice
    // of that has been handled; every event it queued before the notice (a scan's log lines, a
    // worker's messages) has been handled by then. False when no thread came to wait.
    bool run_events_until_held()
    {
        QEventLoop loop;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_ > 0) {
                // Already waiting: its notice went to no one. A notice queued now still comes after
                // everything the held thread queued before its wait.
                QMetaObject::invokeMethod(
                    &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            } else {
                listener_ = &loop;
            }
        }
        QTimer::singleShot(limit_ms_, &loop, &QEventLoop::quit);
        loop.exec();
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = nullptr;
        return waiting_ > 0;
    }

    // A thread waits at the latch now.
    bool holds() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }

    // A thread went on because the time limit ran out, not because the latch was released.
    bool gave_up() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return gave_up_;
    }

private:
    const int limit_ms_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    int waiting_ = 0;
    bool gave_up_ = false;
    QEventLoop* listener_ = nullptr;  // guarded by mutex_
};
