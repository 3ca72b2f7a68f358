#pragma once
// What each user may hold of the helper at a time, whatever number of connections it calls
// from: calls admitted and not yet answered (batches among them, as each holds a file of the
// caller), its own workers, and the batch files kept mapped for it. Every user's calls run on
// workers of its own, so calls that never end (a drive that does not answer, a prompt left open)
// hold up no other user's.

#include "helper/service/batch_file.h"

#include <QThreadPool>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace ondrel::helper {

struct UserLimits {
    // A bay of eight drives: a job each, a few download slices under way for each.
    static constexpr std::size_t CALLS = 64;
    static constexpr std::size_t BATCHES = 24;
    static constexpr std::size_t HANDLES = 64;
    static constexpr int WORKERS = 16;
};

class UserAllowances {
public:
    using Uid = unsigned int;
    ~UserAllowances();

    // Takes a call of the user's allowance; false when the user holds all it may (and, for a
    // batch, all the batches it may).
    bool take_call(Uid uid, bool batch);
    void give_back_call(Uid uid, bool batch);

    // The user's workers (made at its first call).
    QThreadPool& workers(Uid uid);
    // The batch files kept mapped for the user.
    std::shared_ptr<KeptBatchMappings> batch_mappings(Uid uid);

    // Waits for every user's calls under way to end.
    void wait_for_calls();

private:
    struct User {
        std::size_t calls = 0;
        std::size_t batches = 0;
        std::unique_ptr<QThreadPool> workers;
        std::shared_ptr<KeptBatchMappings> mappings;
    };
    User& user(Uid uid);

    std::mutex mutex_;
    std::map<Uid, User> users_;
};

}  // namespace ondrel::helper
