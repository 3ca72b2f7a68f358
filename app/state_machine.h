#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

namespace ondrel {

// A small state machine with named states, triggers and conditions.
//
// Firing a trigger looks for the transitions of that trigger whose source is the current state
// or "*" (every state, the current one included), in the order they were added. A trigger
// without such a transition is ignored, its conditions unevaluated. Otherwise the first
// transition whose condition holds is taken: the source's exit action, the change of state,
// the destination's entry action, then the transition's after-action. A "*" transition
// taken from its own destination leaves and enters that state again.
//
// The arguments given to `fire` reach the condition, the entry action and the after-action.
// The initial state is entered without running its entry action.
class StateMachine {
public:
    using Arguments = QVariantList;
    using Action = std::function<void(const Arguments&)>;
    using Condition = std::function<bool(const Arguments&)>;

    static inline const QString ANY_STATE = QStringLiteral("*");

    struct State {
        QString name;
        Action on_enter;
        Action on_exit;
    };

    struct Transition {
        QString trigger;
        QString source;  // a state name or ANY_STATE
        QString dest;
        Condition condition;  // none: always
        Action after;
    };

    explicit StateMachine(QString initial);

    void add_state(State state);
    void add_transition(Transition transition);

    // True when a transition was taken.
    bool fire(const QString& trigger, const Arguments& arguments = {});

    const QString& state() const { return state_; }

private:
    const State* find_state(const QString& name) const;
    void take(const Transition& transition, const Arguments& arguments);

    QString state_;
    std::vector<State> states_;
    std::vector<Transition> transitions_;
};

}  // namespace ondrel
