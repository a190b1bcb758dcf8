#pragma once
// Holds the current and the pending state and switches between them.
#include "game/state.hpp"

class StateMachine : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(StateMachine); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::StateMachine; }
    void __mark__(Mark step) override;

    State* current() const { return current_; }
    State* pending() const { return pending_; }
    // The state to switch to at the start of the next pass.
    void setState(State* next) { pending_ = next; }

    // One pass of the frame loop: if pending differs from current, pending's
    // preinit, current's shutdown (if there is one), current := pending,
    // current's init; then current's update.
    void step();

protected:
    // Makes `next` current and pending at once, without calling any of its
    // operations (the pause menu's switch). Safe from an interrupt: it only
    // stores the two references.
    void swapTo(State* next) {
        pending_ = next;
        current_ = next;
    }

private:
    State* volatile current_ = nullptr;
    State* volatile pending_ = nullptr;
};
