// A small program of the game library: a square cursor that the buttons
// move, A to the right and B down, one step in each pass while held,
// starting again at the edge it left from; its position printed under the
// field in the library's font. Reset opens the library's pause menu, whose
// Continue comes back to the cursor where it was; Flash restarts.
#include <cstdint>

#include "game/game.hpp"
#include "game/state.hpp"
#include "input/button.hpp"
#include "runtime/fixed.hpp"
#include "runtime/string.hpp"
#include "screen/direct.hpp"

namespace {

constexpr std::int32_t background = 0x0000;    // black
constexpr std::int32_t cursorColour = 0x07E0;  // green
constexpr std::int32_t textColour = 0xFFFF;    // white
constexpr std::int32_t side = 8;               // the cursor's side in pixels
constexpr std::int32_t step = 4;               // its move in one pass
constexpr std::int32_t fieldHeight = 168;      // the rows it moves in; the status line is below

Direct screen{TIC80::font()};

class Cursor final : public State {
public:
    // The program's type number (the library's own are 16 and up).
    static constexpr std::int32_t typeId = 3;

    std::size_t __sizeof__() const override { return sizeof(Cursor); }
    bool __instanceof__(std::int32_t type) const override { return type == typeId || State::__instanceof__(type); }

    void init() override { drawStatus(); }

    void update() override {
        const std::int32_t nextX = Button::A.isDown() ? stepOn(x_, screen.width()) : x_;
        const std::int32_t nextY = Button::B.isDown() ? stepOn(y_, fieldHeight) : y_;
        const bool moved = nextX != x_ || nextY != y_;
        x_ = nextX;
        y_ = nextY;
        drawField();
        if (moved) drawStatus();
    }

private:
    // One step further, or 0 where the cursor would leave a field of that length.
    static std::int32_t stepOn(std::int32_t at, std::int32_t length) {
        return at + step + side > length ? 0 : at + step;
    }

    // The whole field in every pass, each pixel once (so nothing flickers):
    // the pause menu draws over it, and the cursor is back whole in the
    // pass after Continue.
    void drawField() {
        const std::int32_t width = screen.width();
        screen.fillRect(0, 0, width, y_, background);
        screen.fillRect(0, y_, x_, side, background);
        screen.fillRect(x_, y_, side, side, cursorColour);
        screen.fillRect(x_ + side, y_, width - x_ - side, side, background);
        screen.fillRect(0, y_ + side, width, fieldHeight - y_ - side, background);
    }

    // The position under the field, on a cleared band.
    void drawStatus() {
        screen.fillRect(0, fieldHeight, screen.width(), screen.height() - fieldHeight, background);
        screen.textColor = textColour;
        screen.setTextPosition(Fixed(0), Fixed(fieldHeight + 1));
        screen.print(String("x ") + x_ + String(" y ") + y_);
    }

    std::int32_t x_ = 104;  // the cursor's top left pixel
    std::int32_t y_ = 80;
};

}  // namespace

int main() {
    Button::begin();
    Game* game = new Game(TIC80::font(), new Cursor());
    game->run();
}
