#pragma once
// The demo: one state of the game library that draws the cross-fading,
// turning and zooming picture.
#include <cstdint>

#include "game/state.hpp"
#include "runtime/fixed.hpp"
#include "runtime/int_array.hpp"
#include "screen/direct.hpp"

class Main : public State {
public:
    // The demo's type number (the library's own are 16 and up).
    static constexpr std::int32_t typeId = 2;

    // state as the demo, or null when it is another state.
    static Main* of(State& state) { return state.__instanceof__(typeId) ? static_cast<Main*>(&state) : nullptr; }

    std::size_t __sizeof__() const override { return sizeof(Main); }
    bool __instanceof__(std::int32_t type) const override { return type == typeId || State::__instanceof__(type); }
    void __mark__(Mark step) override;

    void init() override;
    // One frame: buttons, the scene, the status line (frame.cpp).
    void update() override;

    // Colour and span helpers (helpers.cpp). Virtual, in this order, after
    // the State operations; hsl reaches abs and mod through the object, so a
    // derived class that overrides them changes its colours.

    // Absolute value; the most negative raw value stays as it is.
    virtual Fixed abs(Fixed x);
    // Floored remainder of a / b (the sign of b); b = 0 gives a.
    virtual Fixed mod(Fixed a, Fixed b);
    // Median of three.
    virtual Fixed mid(Fixed a, Fixed b, Fixed c);
    virtual std::int32_t mid(std::int32_t a, std::int32_t b, std::int32_t c);
    // Hue in degrees, saturation and lightness from 0 to 1.0, as RGB565.
    virtual std::int32_t hsl(Fixed h, Fixed s, Fixed l);
    // Stores value into array[max(from, 0) .. min(to, limit - 1)], each store
    // checked against the array's length.
    virtual void dorun(IntArray array, std::int32_t limit, std::int32_t from, std::int32_t to, std::int32_t value);

    // The demo's screen mode, made during static initialisation.
    static Direct screen;

    std::int32_t frame = 0;        // frame counter and animation clock
    std::int64_t lastTime = 0;     // System::millis() at the end of the previous frame
    std::int32_t scene = 0;        // the scene shown; 0 is the only one
    IntArray rowBuffer;            // 220 RGB565 colours: the row being drawn
    IntArray palette;              // 256 RGB565 colours, rebuilt every frame
};
