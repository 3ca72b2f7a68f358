#pragma once
// Who is calling: the user behind each caller's connection, asked of the bus once per connection
// and without waiting (calls that come meanwhile wait for the same answer, in order), and which
// connections are still on the bus. Used on the helper's own thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ondrel::helper {

class Callers : public QObject {
    Q_OBJECT
public:
    using Uid = unsigned int;
    explicit Callers(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Calls `then` with the user of `caller`, or with nothing when the bus cannot tell (the
    // caller has left).
    void identify(const QString& caller, std::function<void(std::optional<Uid>)> then);
    // Whether `caller` was identified and has not left.
    bool present(const QString& caller) const { return users_.count(caller) != 0; }
    void left(const QString& caller);

private:
    void answered(const QString& caller, std::optional<Uid> uid);

    QDBusConnection bus_;
    std::map<QString, Uid> users_;
    std::set<QString> gone_;  // left while their user was being asked
    std::map<QString, std::vector<std::function<void(std::optional<Uid>)>>> waiting_;
};

}  // namespace ondrel::helper
