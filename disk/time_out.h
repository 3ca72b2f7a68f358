#pragma once
// Calls with a time limit. The body runs on a thread of its own (one of the process's spare
// threads) while the caller waits at most the limit (in the process clock's time). When the limit
// passes the caller gets no result and the body is asked to stop: its next clock sleep or
// cancellation point raises operation_cancelled.

#include "utils/cancellation.h"
#include "utils/clock.h"
#include "utils/spare_threads.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace ondrel {

// The error of a call that ran out of its time limit, for callers that raise instead of
// answering with no result. Jobs report it with their time-out message (code -4).
class time_out_error : public std::runtime_error {
public:
    explicit time_out_error(const std::string& what = "the call ran out of its time limit") : std::runtime_error(what)
    {}
};

namespace detail {

template <typename R>
struct TimedCall {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::optional<R> result;
    std::exception_ptr error;
    std::shared_ptr<StopFlag> flag = std::make_shared<StopFlag>();
};

}  // namespace detail

template <typename F, typename R = std::invoke_result_t<F>>
std::optional<R> time_out(Milliseconds limit, F body)
{
    auto call = std::make_shared<detail::TimedCall<R>>();
    spare_threads().run([call, body = std::move(body)]() mutable {
        std::optional<R> result;
        std::exception_ptr error;
        {
            CancellationScope scope(call->flag);
            F own = std::move(body);  // gone, with what it holds, before the caller hears of the end
            try {
                result.emplace(own());
            } catch (...) {
                error = std::current_exception();
            }
        }
        std::lock_guard<std::mutex> lock(call->mutex);
        call->result = std::move(result);
        call->error = error;
        call->done = true;
        call->done_signal.notify_all();
    });

    std::unique_lock<std::mutex> lock(call->mutex);
    const bool finished = call->done_signal.wait_for(lock, clock().real_duration(limit), [&] { return call->done; });
    if (!finished) {
        call->flag->stop = true;
        return std::nullopt;
    }
    if (call->error) {
        std::rethrow_exception(call->error);
    }
    return std::move(call->result);
}

}  // namespace ondrel
