#pragma once
// The default controls of the window. Keys are bound by scancode, the key's
// position, so they sit in the same place on every keyboard layout; the
// names shown are those of a US layout.
#include <span>
#include <string>

#include <SDL.h>

namespace sim {

enum class Action {
    none,
    buttonA,
    buttonB,
    buttonReset,
    buttonFlash,
    pause,       // pause / resume the frame loop
    step,        // while paused: run one pass
    screenshot,  // PNG of the panel
    record,      // start / stop a GIF of the panel
    shotScale,   // the next size for screenshots and recordings
    fullscreen,
};

struct KeyBinding {
    SDL_Scancode scancode;
    Action action;
    const char* key;   // as printed on a US keyboard
    const char* does;
};

struct PadBinding {
    SDL_GameControllerButton button;
    Action action;
    const char* name;
    const char* does;
};

std::span<const KeyBinding> defaultKeys();
std::span<const PadBinding> defaultPadButtons();

Action keyAction(SDL_Scancode scancode);
Action padAction(SDL_GameControllerButton button);
// True for the actions that are console buttons (held, not one-shot).
bool isButton(Action action);

// The controls as a few lines of text for --help.
std::string controlsHelp();

}  // namespace sim
