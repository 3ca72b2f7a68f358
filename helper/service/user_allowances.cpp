/*
 * Keeps one record per user id, made by whichever method names the user first, and guards them all
 * with one mutex. A call taken has to be given back once with the same batch flag, or the counts
 * drift. The lock covers the look-up and the counting, not the wait for workers.
 */
#include "helper/service/user_allowances.h"

#include <vector>

namespace ondrel::helper {

UserAllowances::~UserAllowances()
{
    wait_for_calls();
}

// The caller must hold the mutex, as this may add to the map.
UserAllowances::User& UserAllowances::user(Uid uid)
{
    User& found = users_[uid];
    if (!found.workers) {
        found.workers = std::make_unique<QThreadPool>();
        found.workers->setMaxThreadCount(UserLimits::WORKERS);
        found.mappings = std::make_shared<KeptBatchMappings>();
    }
    return found;
}

bool UserAllowances::take_call(Uid uid, bool batch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    User& held = user(uid);
    if (held.calls >= UserLimits::CALLS || (batch && held.batches >= UserLimits::BATCHES)) {
        return false;
    }
    ++held.calls;
    held.batches += batch ? 1 : 0;
    return true;
}

void UserAllowances::give_back_call(Uid uid, bool batch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    User& held = user(uid);
    --held.calls;
    held.batches -= batch ? 1 : 0;
}

QThreadPool& UserAllowances::workers(Uid uid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return *user(uid).workers;
}

std::shared_ptr<KeptBatchMappings> UserAllowances::batch_mappings(Uid uid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return user(uid).mappings;
}

void UserAllowances::wait_for_calls()
{
    std::vector<QThreadPool*> pools;  // users are never dropped, so their pools stay
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : users_) {
            pools.push_back(entry.second.workers.get());
        }
    }
    // Waits with the mutex free, so that a job needing it to finish is not blocked.
    for (QThreadPool* pool : pools) {
        pool->waitForDone();
    }
}

}  // namespace ondrel::helper
