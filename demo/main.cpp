/*
 * Allocates the demo's two colour arrays and reports them to the collector, which reaches them
 * through this state's visit step.
 */
#include "main.hpp"

#include "row_kernel.hpp"

Direct Main::screen{TIC80::font()};

void Main::__mark__(Mark step) {
    State::__mark__(step);
    if (step == Mark::visit) {
        gc::reach(rowBuffer.object());
        gc::reach(palette.object());
    }
}

void Main::init() {
    screen.clear(0);
    rowBuffer = IntArray::make(crossfade::rowPixels);
    palette = IntArray::make(256);
}
