#pragma once
// Who decides whether a caller on the bus may do an action. The question is asked without
// waiting: the answer comes later, on the helper's own thread, while the caller's call waits.

#include "helper/service/actions.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <set>

namespace ondrel::helper {

class Authority {
public:
    using Answer = std::function<void(bool allowed)>;
    virtual ~Authority() = default;
    // Asks whether the caller (its unique bus name) may do `action`; `answer` is called exactly
    // once, on the thread that asked, possibly before this returns. No answer is a no.
    virtual void check(const QString& caller, Action action, Answer answer) = 0;
};

// polkit's authority on the system bus, asked with a "system-bus-name" subject for the caller;
// the user may be asked to authenticate, which may take a person's time: the question is
// pending meanwhile and holds no thread.
class PolkitAuthority : public Authority {
public:
    explicit PolkitAuthority(QDBusConnection bus);
    void check(const QString& caller, Action action, Answer answer) override;

private:
    QDBusConnection bus_;
};

// A fixed answer per action (test helpers only; the product helper always asks polkit).
class FixedAuthority : public Authority {
public:
    explicit FixedAuthority(std::set<Action> allowed) : allowed_(std::move(allowed)) {}
    void check(const QString&, Action action, Answer answer) override { answer(allowed_.count(action) != 0); }

private:
    std::set<Action> allowed_;
};

}  // namespace ondrel::helper
