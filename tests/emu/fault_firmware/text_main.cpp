// Text at the screen's edges through the chip's own glyph drawing; the
// emulator test compares the panel with the desktop build's.
#include "board.hpp"
#include "screen/direct.hpp"
#include "text_cases.hpp"

int main() {
    static Direct screen(TIC80::font());
    screen.clear(0);
    drawTextCases(screen);
    for (;;) crossfade_pass_end();
}
