/*
 * Holds the key and gamepad bindings as two constant tables and answers from them: the action for
 * a scancode or pad button, and the help text. The lookups walk a table from its start and take
 * the first match; input without a binding gives Action::none, so callers need no separate check
 * for it. Both tables are also handed out as spans, so another list of the controls can follow the
 * same rows and order.
 */
#include "key_map.hpp"

#include <array>

namespace sim {
namespace {

// Row order is the order in the help. Rows that share a text, such as F12 and F8, must stay next
// to each other to share a line in the window's key list. The size is written out, so an added row
// does not compile until 21 is raised.
constexpr std::array<KeyBinding, 21> keys{{
    {SDL_SCANCODE_Z, Action::buttonA, "Z", "A (restart the animation; in the pause menu: choose)"},
    {SDL_SCANCODE_X, Action::buttonB, "X", "B (scene 0; in the pause menu: next item)"},
    {SDL_SCANCODE_ESCAPE, Action::buttonReset, "Esc", "Reset (pause menu)"},
    {SDL_SCANCODE_F5, Action::buttonFlash, "F5", "Flash (restart the console)"},
    {SDL_SCANCODE_P, Action::pause, "P", "pause / resume"},
    {SDL_SCANCODE_N, Action::step, "N", "one pass of the frame loop while paused"},
    {SDL_SCANCODE_F12, Action::screenshot, "F12", "PNG screenshot of the panel"},
    {SDL_SCANCODE_F8, Action::screenshot, "F8", "PNG screenshot of the panel"},
    {SDL_SCANCODE_F9, Action::record, "F9", "start / stop a GIF recording"},
    {SDL_SCANCODE_F7, Action::shotScale, "F7", "screenshot and recording size: 1x, 2x, 3x, 4x"},
    {SDL_SCANCODE_F11, Action::fullscreen, "F11", "fullscreen on / off"},
    {SDL_SCANCODE_TAB, Action::fastForward, "Tab", "held: fast-forward (unpaced)"},
    {SDL_SCANCODE_MINUS, Action::slower, "-", "half the speed"},
    {SDL_SCANCODE_EQUALS, Action::faster, "=", "twice the speed"},
    {SDL_SCANCODE_F2, Action::saveState, "F2", "save a snapshot to the slot file"},
    {SDL_SCANCODE_F4, Action::loadState, "F4", "load the slot file's snapshot"},
    {SDL_SCANCODE_F1, Action::help, "F1", "this list of keys on / off"},
    // The arrows are kept free for a console's direction pad.
    {SDL_SCANCODE_UP, Action::none, "Up", "reserved"},
    {SDL_SCANCODE_DOWN, Action::none, "Down", "reserved"},
    {SDL_SCANCODE_LEFT, Action::none, "Left", "reserved"},
    {SDL_SCANCODE_RIGHT, Action::none, "Right", "reserved"},
}};

constexpr std::array<PadBinding, 4> pad{{
    {SDL_CONTROLLER_BUTTON_A, Action::buttonA, "A", "A"},
    {SDL_CONTROLLER_BUTTON_B, Action::buttonB, "B", "B"},
    {SDL_CONTROLLER_BUTTON_START, Action::buttonReset, "Start", "Reset (pause menu)"},
    {SDL_CONTROLLER_BUTTON_BACK, Action::buttonFlash, "Back", "Flash (restart the console)"},
}};

}  // namespace

std::span<const KeyBinding> defaultKeys() { return keys; }
std::span<const PadBinding> defaultPadButtons() { return pad; }

Action keyAction(SDL_Scancode scancode) {
    for (const KeyBinding& k : keys)
        if (k.scancode == scancode) return k.action;
    return Action::none;
}

Action padAction(SDL_GameControllerButton button) {
    for (const PadBinding& p : pad)
        if (p.button == button) return p.action;
    return Action::none;
}

// Must name the same actions as hold() in held_input.cpp: these reach the console through
// HeldInput, and the window does not act on them itself.
bool isButton(Action a) {
    return a == Action::buttonA || a == Action::buttonB || a == Action::buttonReset || a == Action::buttonFlash;
}

bool needsSnapshots(Action a) { return a == Action::saveState || a == Action::loadState; }

std::string controlsHelp(bool snapshots) {
    std::string text = "Window keys (by position, the same on any layout; US names):\n";
    for (const KeyBinding& k : keys) {
        if (k.action == Action::none || (!snapshots && needsSnapshots(k.action))) continue;
        // Pads the name to six columns: "Esc" gets three spaces, "Z" five. A name longer than six
        // would make the unsigned difference wrap to a huge count.
        text += "  " + std::string(k.key) + std::string(6 - std::string(k.key).size(), ' ') + k.does + "\n";
    }
    text += "  Arrows reserved. Closing the window ends the program.\n";
    text += "Gamepad:";
    for (const PadBinding& p : pad) text += std::string(" ") + p.name + " = " + p.does + (&p == &pad.back() ? "" : ",");
    text += "\n";
    return text;
}

}  // namespace sim
