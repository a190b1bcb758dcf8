#pragma once
// The demo's program: its state in the game library's frame loop, started
// with the options the board's build gives (options.hpp). Each board's main()
// is this call (entry.cpp, lpc11u68/entry.cpp; the desktop front-end's
// console runs it with the command line's options). Always inline, so that
// main() is the program itself: no frame of its own under the frame loop,
// where every collection would scan it.
#include "game/game.hpp"
#include "input/button.hpp"
#include "main.hpp"
#include "options.hpp"

namespace crossfade {

[[noreturn, gnu::always_inline]] inline void run(const Options& options) {
    Button::begin();
    Main* demo = new Main();
    demo->frame = options.startFrame;
    Game* game = new Game(TIC80::font(), demo);
    game->run();
}

}  // namespace crossfade
