#pragma once
// The questions the helper puts to its authority, and the answers it keeps. A question is asked
// once at a time for a caller and an action: calls that need the same answer meanwhile wait for
// it (so a user is not prompted once per drive), in the order they came. A yes to read drives
// or to rescan the bus, which polkit itself keeps a while, is kept for the caller's connection
// for a short while; a yes to upgrade or to destroy data is kept only by the open node it was
// asked for (see handle_table.h). A no is never kept. Used on the helper's own thread only.

#include "helper/service/actions.h"
#include "helper/service/authority.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ondrel::helper {

class Authorisations {
public:
    // How long a caller's yes to a method's action (reading drives, rescanning) is kept: a scan's
    // few hundred calls ask once, yet a withdrawn grant takes effect soon.
    static constexpr std::chrono::seconds KEPT{10};

    explicit Authorisations(std::shared_ptr<Authority> authority) : authority_(std::move(authority)) {}

    // Answers whether `caller` may do `action`, asking the authority unless a kept yes answers.
    void ask(const QString& caller, Action action, std::function<void(bool)> then);
    // Forgets what a caller that left the bus was granted.
    void forget(const QString& caller);

private:
    using Key = std::pair<QString, Action>;
    void answered(const Key& key, bool allowed);

    std::shared_ptr<Authority> authority_;
    std::map<Key, std::vector<std::function<void(bool)>>> waiting_;
    std::map<Key, std::chrono::steady_clock::time_point> kept_until_;
};

}  // namespace ondrel::helper
