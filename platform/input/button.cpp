/*
 * Turns pin levels into single press events by comparing each reading with the one before.
 */
#include "input/button.hpp"

#include <initializer_list>

constinit Button Button::A{board::Pin::A};
constinit Button Button::B{board::Pin::B};
constinit Button Button::Reset{board::Pin::Reset};
constinit Button Button::Flash{board::Pin::Flash};

void Button::begin() {
    for (Button* b : {&A, &B, &Reset, &Flash}) b->wasDown_ = false;
}

bool Button::justPressed() {
    const bool down = isDown();
    const bool pressed = down && !wasDown_;
    // Stored on every call, so a held button reports once until a call sees it released.
    wasDown_ = down;
    return pressed;
}
