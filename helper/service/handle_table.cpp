/*
 * Maps handle numbers to open nodes under one mutex, and closes a node's descriptor when its last
 * holder lets go. The table holds one share of a node and a running call holds its own, so
 * removing a handle does not pull the descriptor from under that call. Lookups and removals also
 * match the owner's name. Each node guards its granted actions with a separate mutex.
 */
#include "helper/service/handle_table.h"

#include "disk/platform/device_backend.h"
#include "helper/service/user_allowances.h"

#include <limits>

namespace ondrel::helper {

OpenNode::OpenNode(QString owner, unsigned int uid, std::string node, NodeKind kind, int descriptor,
                   std::shared_ptr<BatchSeries> batches)
    : owner_(std::move(owner)), uid_(uid), node_(std::move(node)), kind_(kind), descriptor_(descriptor),
      batches_(std::move(batches))
{}

OpenNode::~OpenNode()
{
    // An exception leaving a destructor would end the process, so none gets out.
    try {
        device_backend()->close_device(descriptor_);
    } catch (...) {
        // A node the system already took away closes with nothing left to do.
    }
}

bool OpenNode::granted(Action action) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return granted_.count(action) != 0;
}

void OpenNode::grant(Action action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    granted_.insert(action);
}

int HandleTable::add(std::shared_ptr<OpenNode> node)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t held = 0;
    for (const auto& entry : nodes_) {
        // Counted by user, not by connection, so opening more connections does not raise the
        // limit.
        held += entry.second->uid() == node->uid() ? 1 : 0;
    }
    if (held >= UserLimits::HANDLES) {
        return 0;
    }
    const int handle = next_handle_;
    // Goes back to 1 after the largest int, so 0 stays free to mean refused.
    next_handle_ = next_handle_ == std::numeric_limits<int>::max() ? 1 : next_handle_ + 1;
    nodes_[handle] = std::move(node);
    return handle;
}

std::shared_ptr<OpenNode> HandleTable::find(int handle, const QString& caller) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = nodes_.find(handle);
    if (found == nodes_.end() || found->second->owner() != caller) {
        return nullptr;
    }
    return found->second;
}

bool HandleTable::remove(int handle, const QString& caller)
{
    // Locals are destroyed in reverse order: declared before the lock, this one lets go after the
    // mutex is free, and a slow close holds up no other lookup.
    std::shared_ptr<OpenNode> closing;  // closes outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = nodes_.find(handle);
    if (found == nodes_.end() || found->second->owner() != caller) {
        return false;
    }
    closing = std::move(found->second);
    nodes_.erase(found);
    return true;
}

std::size_t HandleTable::remove_all_of(const QString& owner)
{
    // Declared before the lock for the same reason as in remove.
    std::vector<std::shared_ptr<OpenNode>> closing;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = nodes_.begin(); at != nodes_.end();) {
        if (at->second->owner() == owner) {
            closing.push_back(std::move(at->second));
            at = nodes_.erase(at);
        } else {
            ++at;
        }
    }
    return closing.size();
}

bool HandleTable::owns_any(const QString& owner) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : nodes_) {
        if (entry.second->owner() == owner) {
            return true;
        }
    }
    return false;
}

std::size_t HandleTable::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nodes_.size();
}

}  // namespace ondrel::helper
