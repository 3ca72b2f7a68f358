#pragma once
// The batches of admin commands sent on one open node. They run one after another in the order
// their calls arrived, so a caller may send the next slices of a download before the first is
// answered and the drive never waits for a round trip of the bus. A batch that continues a
// series runs only when the batch before it ran whole: a download stops at its first failed
// command, as it does when its commands are sent one by one.
//
// A waiting batch holds no worker thread: the worker that ends one batch runs the next.
// The batch files stay mapped between batches for as long as their caller is on the bus (see
// batch_file.h): the mappings belong to the caller, not to one open node.

#include "helper/service/batch_file.h"

#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ondrel::helper {

class BatchSeries : public std::enable_shared_from_this<BatchSeries> {
public:
    BatchSeries(QThreadPool& workers, std::shared_ptr<KeptBatchMappings> mappings)
        : workers_(workers), mappings_(std::move(mappings))
    {}

    // Runs `job` on a worker once every job queued before it has ended; `job` throws nothing.
    void run_in_turn(std::function<void()> job);

    // Whether the last batch that ran issued every one of its commands and each succeeded.
    bool last_ran_whole() const;
    void set_last_ran_whole(bool whole);

    KeptBatchMappings& mappings() { return *mappings_; }

private:
    void run_queued();

    QThreadPool& workers_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queued_;
    bool running_ = false;
    bool last_ran_whole_ = true;
    std::shared_ptr<KeptBatchMappings> mappings_;
};

}  // namespace ondrel::helper
