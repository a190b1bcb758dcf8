#include "game/state_machine.hpp"

#include "frontend_hooks.hpp"

void StateMachine::__mark__(Mark step) {
    Object::__mark__(step);
    if (step == Mark::visit) {
        gc::reach(current_);
        gc::reach(pending_);
    }
}

void StateMachine::step() {
    State* next = pending_;
    if (next != current_) {
        if (next != nullptr) next->preinit();
        State* old = current_;
        if (old != nullptr) old->shutdown();
        current_ = next;
        if (next != nullptr) {
            next->init();
            frontend::stateStarted(*next);
        }
    }
    State* now = current_;
    if (now != nullptr) now->update();
}
