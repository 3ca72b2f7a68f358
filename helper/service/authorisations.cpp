/*
 * Puts a caller's question to the authority and hands the answer to everyone waiting for it. A
 * kept yes is answered inside ask itself; otherwise the callback joins the list for its caller and
 * action, and answered empties that list once the authority replies.
 */
#include "helper/service/authorisations.h"

namespace ondrel::helper {

namespace {
bool kept_for_the_connection(Action action)
{
    return action == Action::read_drive || action == Action::rescan_bus;
}
}  // namespace

void Authorisations::ask(const QString& caller, Action action, std::function<void(bool)> then)
{
    const Key key{caller, action};
    const auto kept = kept_until_.find(key);
    if (kept != kept_until_.end() && std::chrono::steady_clock::now() < kept->second) {
        then(true);
        return;
    }
    auto& waiting = waiting_[key];
    // Queued before the authority is asked, since it may answer before check returns and answered
    // must then find this callback.
    waiting.push_back(std::move(then));
    if (waiting.size() > 1) {
        return;  // the question is out already
    }
    authority_->check(caller, action, [this, key](bool allowed) { answered(key, allowed); });
}

void Authorisations::answered(const Key& key, bool allowed)
{
    if (allowed && kept_for_the_connection(key.second)) {
        kept_until_[key] = std::chrono::steady_clock::now() + KEPT;
    }
    const auto found = waiting_.find(key);
    if (found == waiting_.end()) {
        return;
    }
    // The list leaves the map before any callback runs: a callback may call ask for the same key,
    // which must start a new question and not alter the list being walked.
    std::vector<std::function<void(bool)>> waiting = std::move(found->second);
    waiting_.erase(found);
    for (auto& then : waiting) {
        then(allowed);
    }
}

void Authorisations::forget(const QString& caller)
{
    for (auto at = kept_until_.begin(); at != kept_until_.end();) {
        at = at->first.first == caller ? kept_until_.erase(at) : std::next(at);
    }
}

}  // namespace ondrel::helper
