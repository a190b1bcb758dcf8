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
    std::size_t __sizeof__() const override { return sizeof(Main); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::Main || State::__instanceof__(type); }
    void __mark__(Mark step) override;

    void init() override;
    void update() override;

    // The demo's screen mode, made during static initialisation.
    static Direct screen;

    std::int32_t frame = 0;        // frame counter and animation clock
    std::int64_t lastTime = 0;     // System::millis() at the end of the previous frame
    std::int32_t scene = 0;        // the scene shown; 0 is the only one
    IntArray rowBuffer;            // 220 RGB565 colours: the row being drawn
    IntArray palette;              // 256 RGB565 colours, rebuilt every frame
};
