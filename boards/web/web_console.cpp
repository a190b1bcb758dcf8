// The console's side of the page: power-on and what the page reads back.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "board_bus.hpp"
#include "device_frame.hpp"
#include "interrupts.hpp"
#include "runtime/heap.hpp"
#include "web_board.hpp"

int consoleMain();

// Called by the page: power-on, then the program runs up to the end of its
// first pass.
extern "C" EMSCRIPTEN_KEEPALIVE void web_power_on(std::int32_t firstStart) {
    web::lcd.reset();
    platform::startup();
    // Levels held at the very first start count at once; after a restart the
    // pins keep the levels they had.
    if (firstStart != 0) web::applyButtons();
    consoleMain();
    // main() returned, which the frame loop never does: treat as a halt.
    web::leave(web::Sleep::halt);
}

// Levels for the next pass, one bit per pin (model::PinLevels).
extern "C" EMSCRIPTEN_KEEPALIVE void web_set_buttons(std::uint32_t bits) { web::setButtons(bits); }

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint16_t* web_panel() { return web::lcd.panel().data(); }

extern "C" EMSCRIPTEN_KEEPALIVE const char* web_serial_data() { return web::board.serialOutput().data(); }
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t web_serial_size() { return static_cast<std::uint32_t>(web::board.serialOutput().size()); }

// The device's frame period in ns (device_frame.hpp): the page's pace.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t web_frame_period_ns() { return device::framePeriodNs; }


// Collections so far in this run (since the last power-on).
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t web_collections() { return gc::stats().collections; }
