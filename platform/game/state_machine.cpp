/*
 * Carries out state changes between passes of the loop and updates whichever state ends up
 * current. Null is a valid state: switching to it shuts the old one down and leaves nothing to
 * update.
 */
#include "game/state_machine.hpp"

#include "board.hpp"

#if defined(CROSSFADE_LOOP_SEAMS)
void (*StateMachine::interruptPoint)(int) = nullptr;
#define INTERRUPT_POINT(n)                     \
    do {                                       \
        if (interruptPoint) interruptPoint(n); \
    } while (0)
#else
#define INTERRUPT_POINT(n) \
    do {                   \
    } while (0)
#endif

void StateMachine::__mark__(Mark step) {
    Object::__mark__(step);
    if (step == Mark::visit) {
        gc::reach(current_);
        gc::reach(pending_);
    }
}

void StateMachine::step() {
    INTERRUPT_POINT(0);
    // A hook may call setState() during the switch; this copy keeps preinit(), current_ and init()
    // on one state.
    State* next = pending_;
    INTERRUPT_POINT(1);
    if (next != current_) {
        if (next != nullptr) next->preinit();
        INTERRUPT_POINT(2);
        State* old = current_;
        if (old != nullptr) old->shutdown();
        INTERRUPT_POINT(3);
        current_ = next;
        INTERRUPT_POINT(4);
        if (next != nullptr) {
            next->init();
            frontend::stateStarted(*next);
        }
    }
    INTERRUPT_POINT(5);
    takePostedSwitches();
    INTERRUPT_POINT(6);
    // Read afresh, since takePostedSwitches() may have replaced the state through swapTo().
    State* now = current_;
    INTERRUPT_POINT(7);
    if (now != nullptr) now->update();
}
