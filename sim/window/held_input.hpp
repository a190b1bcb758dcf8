#pragma once
// Which console buttons are held, from the keys and gamepad buttons that are
// down now. Several sources may hold one button; it is up when all let go.
// A press is latched until a pass has read it, so that a key tapped and let
// go between two passes still reaches the next one.
#include <map>
#include <set>

#include <SDL.h>

#include "boards/common/console.hpp"

namespace sim {

class HeldInput {
public:
    void key(SDL_Scancode scancode, bool down);
    void padButton(SDL_JoystickID pad, SDL_GameControllerButton button, bool down);
    // A gamepad went away: its buttons are let go.
    void padRemoved(SDL_JoystickID pad);
    // The buttons held now.
    Buttons buttons() const;
    // What a pass sees: the buttons held now or pressed since the last
    // call, which clears the latched presses.
    Buttons takeForPass();

private:
    std::set<SDL_Scancode> keys_;
    std::map<SDL_JoystickID, std::set<SDL_GameControllerButton>> pads_;
    Buttons pressed_;  // pressed since the last pass read them
};

}  // namespace sim
