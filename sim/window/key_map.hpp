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
    help,         // show / hide the list of keys over the window
    saveState,    // a snapshot of the console to its slot file
    loadState,    // back to the slot file's snapshot
    fastForward,  // held: passes run unpaced
    slower,       // half the pace
    faster,       // twice the pace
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

// The controls as a few lines of text for --help; the snapshot keys only
// for a program whose console has snapshots.
std::string controlsHelp(bool snapshots);
// True for the actions that need a console with snapshots (the emulator's).
bool needsSnapshots(Action action);

}  // namespace sim
