#pragma once
// The batches of admin commands sent on one open node. Each takes its turn as it arrives, before
// its caller is authorised, and the turns run one after another in that order once each is
// filled with its work (or with its refusal), so a caller may send the next slices of a download
// before the first is answered and the drive never waits for a round trip of the bus. A batch
// that continues a series runs only when the batch before it ran whole: a download stops at its
// first failed or refused command, as it does when its commands are sent one by one.
//
// A waiting batch holds no worker thread: the worker that ends one batch runs the next. The
// batch files stay mapped between batches (see batch_file.h): the mappings belong to the user,
// not to one open node.

#include "helper/service/batch_file.h"

#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ondrel::helper {

class BatchSeries : public std::enable_shared_from_this<BatchSeries> {
public:
    class Turn;

    BatchSeries(QThreadPool& workers, std::shared_ptr<KeptBatchMappings> mappings)
        : workers_(workers), mappings_(std::move(mappings))
    {}

    // A place in the series, after every place taken before it.
    std::shared_ptr<Turn> take_turn();
    // Gives the place its job, which runs on a worker once every job before it has ended; `job`
    // throws nothing.
    void fill(const std::shared_ptr<Turn>& turn, std::function<void()> job);

    // Whether the last batch that ran issued every one of its commands and each succeeded.
    bool last_ran_whole() const;
    void set_last_ran_whole(bool whole);

    KeptBatchMappings& mappings() { return *mappings_; }

private:
    void run_queued();

    QThreadPool& workers_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Turn>> turns_;
    bool running_ = false;
    bool last_ran_whole_ = true;
    std::shared_ptr<KeptBatchMappings> mappings_;
};

class BatchSeries::Turn {
private:
    friend class BatchSeries;
    std::function<void()> job;
    bool filled = false;
};

}  // namespace ondrel::helper
