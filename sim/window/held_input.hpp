#pragma once
// Which console buttons are held, from the keys and gamepad buttons that are
// down now. Several sources may hold one button; it is up when all let go.
#include <map>
#include <set>

#include <SDL.h>

#include "console.hpp"

namespace sim {

class HeldInput {
public:
    void key(SDL_Scancode scancode, bool down);
    void padButton(SDL_JoystickID pad, SDL_GameControllerButton button, bool down);
    // A gamepad went away: its buttons are let go.
    void padRemoved(SDL_JoystickID pad);
    Buttons buttons() const;

private:
    std::set<SDL_Scancode> keys_;
    std::map<SDL_JoystickID, std::set<SDL_GameControllerButton>> pads_;
};

}  // namespace sim
