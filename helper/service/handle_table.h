#pragma once
// The device nodes the helper holds open for its callers. A handle is a number of the helper's
// own (never a descriptor) and belongs to the caller that opened it: other callers cannot use
// or close it. A node closes when its handle is closed and no call is still using it.

#include "helper/protocol/helper_names.h"
#include "helper/service/batch_series.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ondrel::helper {

class OpenNode {
public:
    OpenNode(QString owner, std::string node, int descriptor, std::shared_ptr<BatchSeries> batches);
    ~OpenNode();
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;

    const QString& owner() const { return owner_; }
    const std::string& node() const { return node_; }
    int descriptor() const { return descriptor_; }
    BatchSeries& batches() { return *batches_; }

    // Actions the owner was authorised for on this handle: asked once per open node.
    bool granted(Action action) const;
    void grant(Action action);

private:
    QString owner_;
    std::string node_;
    int descriptor_;
    std::shared_ptr<BatchSeries> batches_;
    mutable std::mutex mutex_;
    std::set<Action> granted_;
};

class HandleTable {
public:
    // A caller holds at most this many nodes open (a job holds one per drive).
    static constexpr std::size_t MAX_PER_CALLER = 64;

    // The new handle, or 0 when the caller already holds MAX_PER_CALLER nodes.
    int add(std::shared_ptr<OpenNode> node);
    // The caller's node with this handle, or nothing (no such handle, or another caller's).
    std::shared_ptr<OpenNode> find(int handle, const QString& caller) const;
    bool remove(int handle, const QString& caller);
    // Closes every handle of a caller that left the bus; how many there were.
    std::size_t remove_all_of(const QString& owner);
    bool owns_any(const QString& owner) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<OpenNode>> nodes_;
    int next_handle_ = 1;
};

}  // namespace ondrel::helper
