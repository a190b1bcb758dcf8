#pragma once
// A state of the frame loop: the game, the pause menu, or a program's own.
#include "runtime/object.hpp"

class State : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(State); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::State; }

    // Called on the state that is about to become current.
    virtual void preinit() {}
    // Called once the state has become current.
    virtual void init() {}
    // One pass of the frame loop.
    virtual void update() {}
    // Called on the current state when another takes its place.
    virtual void shutdown() {}
};
