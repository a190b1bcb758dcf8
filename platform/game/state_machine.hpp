#pragma once
// Holds the current and the pending state and switches between them.
//
// Only the frame loop writes the two references. A switch that an interrupt
// asks for (the pause menu) is posted to a word of the derived machine's own
// and applied by the loop in step(), so the loop never sees the pair half
// changed.
#include "game/state.hpp"

class StateMachine : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(StateMachine); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::StateMachine; }
    void __mark__(Mark step) override;

    State* current() const { return current_; }
    State* pending() const { return pending_; }
    // The state to switch to at the start of the next pass (from the loop).
    void setState(State* next) { pending_ = next; }

    // One pass of the frame loop: if pending differs from current, pending's
    // preinit, current's shutdown (if there is one), current := pending,
    // current's init; then the switches interrupts asked for; then current's
    // update.
    void step();

#if defined(CROSSFADE_LOOP_SEAMS)
    // Desktop test seam: called with 0, 1, 2, ... at each point of step()
    // between two of its reads or writes of the state references, where an
    // interrupt may arrive on the chip.
    static void (*interruptPoint)(int point);
#endif

protected:
    // Applies the switches that interrupts have posted since the last pass;
    // called by step() on the loop, after the pending switch.
    virtual void takePostedSwitches() {}

    // Makes `next` current and pending at once, without calling any of its
    // operations. Only from the loop.
    void swapTo(State* next) {
        pending_ = next;
        current_ = next;
    }

private:
    State* current_ = nullptr;
    State* pending_ = nullptr;
};
