#pragma once
// The console's buttons. A button is down while its pin reads high.
#include "platform/board.hpp"

class Button {
public:
    static Button A;
    static Button B;
    static Button Reset;
    static Button Flash;

    constexpr explicit Button(board::Pin pin) : pin_(pin) {}

    // Button set-up: every button counts as up for its first justPressed().
    static void begin();

    bool isDown() const { return board::pinHigh(pin_); }
    // True only when the button is down now and was not at this button's
    // previous call (initially up); remembers the level.
    bool justPressed();

private:
    board::Pin pin_;
    bool wasDown_ = false;
};
