#pragma once
// Scripted input for tests of the window: key, gamepad and close events by
// pass number, pushed into SDL's event queue so that they take the same path
// as real ones. "Z@5,Escape@10-12,Pad:start@20,Close@30": Z is down for pass
// 5, Escape for passes 10 to 12, the gamepad's Start for pass 20, and the
// window is closed before pass 30. Keys are SDL scancode names; gamepad
// buttons SDL's names (a, b, start, back, ...). Items at one pass are sent
// in their order, releases before presses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

namespace sim {

class TestInput {
public:
    static std::optional<TestInput> parse(const std::string& text, std::string& error);

    // Pushes the events due before pass n (once per pass).
    void pushBefore(std::uint64_t pass);
    bool empty() const { return items_.empty(); }

    // A gamepad instance number that no real device has.
    static constexpr SDL_JoystickID scriptedPad = -100;

private:
    struct Item {
        enum Kind { key, pad, close } kind;
        int code;  // SDL_Scancode or SDL_GameControllerButton
        std::uint64_t first, last;
    };
    std::vector<Item> items_;
    std::uint64_t pushedUpTo_ = 0;
};

}  // namespace sim
