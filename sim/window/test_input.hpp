#pragma once
// Scripted input for tests of the window: key, gamepad and close events by
// pass number, pushed into SDL's event queue so that they take the same path
// as real ones. "Z@5,Escape@10-12,Pad:start@20,Close@30": Z is down for pass
// 5, Escape for passes 10 to 12, the gamepad's Start for pass 20, and the
// window is closed before pass 30. "P@8+300" presses P 300 ms (real time)
// after the loop came to pass 8, whether passes ran meanwhile or not (to
// see that a pause holds). "Tap:Z@5" (or "Tap:Pad:a@5") presses and lets go
// at once, both before pass 5: a tap shorter than the time between passes. Keys are SDL scancode names; gamepad buttons
// SDL's names (a, b, start, back, ...). Items are sent in their order,
// releases before presses.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

namespace sim {

class TestInput {
public:
    static std::optional<TestInput> parse(const std::string& text, std::string& error);

    // Pushes the events that are due now, with pass n the next to run.
    void pushDue(std::uint64_t pass, std::chrono::steady_clock::time_point now);
    // True while an event is still to come.
    bool pending() const;

    // A gamepad instance number that no real device has.
    static constexpr SDL_JoystickID scriptedPad = -100;

private:
    struct Item {
        enum Kind { key, pad, close } kind;
        int code;  // SDL_Scancode or SDL_GameControllerButton
        std::uint64_t first, last;
        std::chrono::milliseconds delay{0};
        bool tap = false;  // released together with the press
        bool pressed = false, released = false;
    };
    std::vector<Item> items_;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> reached_;  // when each pass came next
};

}  // namespace sim
