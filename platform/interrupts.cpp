/*
 * Forwards board events to the clock and the game, and brings the library up in order.
 */
#include "interrupts.hpp"

#include "game/game.hpp"
#include "input/button.hpp"
#include "lcd/bus.hpp"
#include "runtime/heap.hpp"
#include "screen/screen_mode.hpp"
#include "time/system.hpp"

namespace platform {

void onSystemTick() { System::tick(); }

void onPinRise(board::Pin pin) {
    switch (pin) {
    case board::Pin::Reset:
        // With no game instance the press is dropped.
        if (Game* g = Game::instance()) g->resetPressed();
        break;
    case board::Pin::Flash:
        Game::flashPressed();
        break;
    default:
        break;
    }
}

void startup() {
    board::start();
    // Runs before the later steps so that whatever they allocate finds a heap.
    gc::initFromBoard();
    Game::powerOn();
    System::begin();
    Button::begin();
    ScreenMode::resetAll();
    lcd::startup();
}

}  // namespace platform
