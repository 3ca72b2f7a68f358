#pragma once
// The device nodes the helper holds open for its callers. A handle is a number of the helper's
// own (never a descriptor) and belongs to the connection that opened it: other connections
// cannot use or close it. A user holds at most UserLimits::HANDLES open, over all its
// connections. A node closes when its handle is closed and no call is still using it.

#include "helper/service/actions.h"
#include "helper/service/batch_series.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ondrel::helper {

enum class NodeKind { nvme_controller, scsi_generic_disk };

class OpenNode {
public:
    OpenNode(QString owner, unsigned int uid, std::string node, NodeKind kind, int descriptor,
             std::shared_ptr<BatchSeries> batches);
    ~OpenNode();
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;

    const QString& owner() const { return owner_; }
    unsigned int uid() const { return uid_; }
    const std::string& node() const { return node_; }
    NodeKind kind() const { return kind_; }
    int descriptor() const { return descriptor_; }
    BatchSeries& batches() { return *batches_; }

    // Actions the owner was authorised for on this handle: asked once per open node.
    bool granted(Action action) const;
    void grant(Action action);

private:
    QString owner_;
    unsigned int uid_;
    std::string node_;
    NodeKind kind_;
    int descriptor_;
    std::shared_ptr<BatchSeries> batches_;
    mutable std::mutex mutex_;
    std::set<Action> granted_;
};

class HandleTable {
public:
    // The new handle, or 0 when the node's user already holds UserLimits::HANDLES nodes.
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
