#pragma once
// Who decides whether a caller on the bus may do an action.

#include "helper/protocol/helper_names.h"

#include <QDBusConnection>
#include <QString>

#include <memory>
#include <set>

namespace ondrel::helper {

class Authority {
public:
    virtual ~Authority() = default;
    // True when the caller (its unique bus name) may do `action`. May wait for the user to
    // authenticate; runs off the helper's event loop.
    virtual bool authorised(const QString& caller, Action action) = 0;
};

// polkit's authority on the system bus, asked with a "system-bus-name" subject for the caller;
// the user may be asked to authenticate.
class PolkitAuthority : public Authority {
public:
    explicit PolkitAuthority(QDBusConnection system_bus);
    bool authorised(const QString& caller, Action action) override;

private:
    QDBusConnection bus_;
};

// A fixed answer per action (test helpers only; the product helper always asks polkit).
class FixedAuthority : public Authority {
public:
    explicit FixedAuthority(std::set<Action> allowed) : allowed_(std::move(allowed)) {}
    bool authorised(const QString&, Action action) override { return allowed_.count(action) != 0; }

private:
    std::set<Action> allowed_;
};

}  // namespace ondrel::helper
