/*
 * Runs triggers against a table of transitions. fire() scans it for the first one that fits the
 * trigger, the current state and the arguments, and take() then switches the state and runs the
 * actions around the switch. States have to be added before the transitions that lead to them.
 */
#include "app/state_machine.h"

#include <stdexcept>

namespace ondrel {
namespace {

void run(const StateMachine::Action& action, const StateMachine::Arguments& arguments)
{
    // Calling an empty std::function throws, so actions left out are skipped.
    if (action)
        action(arguments);
}

}  // namespace

StateMachine::StateMachine(QString initial) : state_(std::move(initial)) {}

void StateMachine::add_state(State state)
{
    states_.push_back(std::move(state));
}

void StateMachine::add_transition(Transition transition)
{
    if (!find_state(transition.dest)) {
        throw std::logic_error("transition to an unknown state: " + transition.dest.toStdString());
    }
    transitions_.push_back(std::move(transition));
}

bool StateMachine::fire(const QString& trigger, const Arguments& arguments)
{
    for (const Transition& transition : transitions_) {
        if (transition.trigger != trigger)
            continue;
        if (transition.source != state_ && transition.source != ANY_STATE)
            continue;
        if (transition.condition && !transition.condition(arguments))
            continue;
        take(transition, arguments);
        return true;
    }
    return false;
}

const StateMachine::State* StateMachine::find_state(const QString& name) const
{
    for (const State& state : states_) {
        if (state.name == name)
            return &state;
    }
    return nullptr;
}

void StateMachine::take(const Transition& transition, const Arguments& arguments)
{
    // The initial state is never checked against the added states, so there may be no source here.
    // The destination always exists, because add_transition() refuses unknown ones.
    if (const State* source = find_state(state_))
        run(source->on_exit, arguments);
    state_ = transition.dest;
    run(find_state(state_)->on_enter, arguments);
    run(transition.after, arguments);
}

}  // namespace ondrel
