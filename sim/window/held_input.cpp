/*
 * Keeps two records of input: the sets of keys and pad buttons that are down, and the latched
 * presses in pressed_. Events change both, buttons() maps the sets to console buttons on demand,
 * and takeForPass() merges in the latches and clears them.
 */
#include "held_input.hpp"

#include "key_map.hpp"

namespace sim {
namespace {

// Sets flags and clears none, so calls for several sources add up.
void hold(Buttons& b, Action a) {
    switch (a) {
    case Action::buttonA: b.a = true; break;
    case Action::buttonB: b.b = true; break;
    case Action::buttonReset: b.reset = true; break;
    case Action::buttonFlash: b.flash = true; break;
    default: break;
    }
}

}  // namespace

void HeldInput::key(SDL_Scancode scancode, bool down) {
    if (down) {
        keys_.insert(scancode);
        hold(pressed_, keyAction(scancode));
    } else {
        keys_.erase(scancode);
    }
}

void HeldInput::padButton(SDL_JoystickID pad, SDL_GameControllerButton button, bool down) {
    if (down) {
        pads_[pad].insert(button);
        hold(pressed_, padAction(button));
    } else {
        pads_[pad].erase(button);
    }
}

// A press already latched in pressed_ stays, so the next pass still sees it.
void HeldInput::padRemoved(SDL_JoystickID pad) { pads_.erase(pad); }

Buttons HeldInput::buttons() const {
    Buttons b;
    for (SDL_Scancode k : keys_) hold(b, keyAction(k));
    for (const auto& [pad, held] : pads_)
        for (SDL_GameControllerButton button : held) hold(b, padAction(button));
    return b;
}

Buttons HeldInput::takeForPass() {
    const Buttons held = buttons();
    const Buttons b{held.a || pressed_.a, held.b || pressed_.b, held.reset || pressed_.reset, held.flash || pressed_.flash};
    pressed_ = Buttons{};
    return b;
}

}  // namespace sim
