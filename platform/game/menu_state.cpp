/*
 * Runs the pause menu as a state of the frame loop. open() records the state beneath and requests
 * a repaint; update() repaints if needed, then polls the buttons. A move only sets the dirty flag,
 * so the new highlight appears on the next pass.
 */
#include "game/menu_state.hpp"

#include "platform/board.hpp"
#include "game/game.hpp"
#include "input/button.hpp"

namespace {
// The menu draws through a screen mode of its own, so that it never disturbs
// the text state of the program's screen.
Direct& menuScreen(const Font& font) {
    // Built on the first call with that call's font; later calls return the same screen whatever
    // font they pass.
    static Direct screen(font);
    return screen;
}

constexpr std::int32_t boxX = 50;
constexpr std::int32_t boxY = 60;
constexpr std::int32_t boxW = 120;
constexpr std::int32_t boxH = 44;
constexpr std::int32_t background = 0x0000;
constexpr std::int32_t frameColour = 0xFFFF;
constexpr std::int32_t itemColour = 0xC618;
constexpr std::int32_t selectedColour = 0xFFE0;
}  // namespace

const char* const MenuState::items[MenuState::itemCount] = {"Continue", "Change Game"};

MenuState::MenuState(Game& game, const Font& font) : game_(&game), font_(&font) {}

void MenuState::__mark__(Mark step) {
    State::__mark__(step);
    if (step == Mark::visit) {
        // Without these the collector could finalise the paused state while previous_ is its only
        // reference.
        gc::reach(game_);
        gc::reach(previous_);
    }
}

void MenuState::open(State* previous) {
    previous_ = previous;
    selected_ = 0;
    dirty_ = true;
}

void MenuState::draw() {
    Direct& s = menuScreen(*font_);
    s.fillRect(boxX, boxY, boxW, boxH, frameColour);
    s.fillRect(boxX + 1, boxY + 1, boxW - 2, boxH - 2, background);
    s.textColor = frameColour;
    s.setTextPosition(Fixed(boxX + 8), Fixed(boxY + 6));
    s.println(String("Paused"));
    for (std::int32_t i = 0; i < itemCount; ++i) {
        s.textColor = i == selected_ ? selectedColour : itemColour;
        // Rows are 10 pixels apart: item 0 at y 78, item 1 at y 88.
        s.setTextPosition(Fixed(boxX + 8), Fixed(boxY + 18 + 10 * i));
        s.println(String(i == selected_ ? "> " : "  ") + String(items[i]));
    }
    dirty_ = false;
}

void MenuState::update() {
    if (dirty_) draw();
    if (Button::B.justPressed()) {
        selected_ = (selected_ + 1) % itemCount;
        dirty_ = true;
    }
    if (Button::A.justPressed()) {
        // Sees a move made by B in this same pass; index 0 must stay "Continue" in items.
        if (selected_ == 0) game_->resume(previous_);
        else board::enterLoader();
    }
}
