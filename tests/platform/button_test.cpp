/*
 * Polls Button against levels set on the model board's pins and compares the answers. Each test
 * leaves the pins it raised low again.
 */
#include <gtest/gtest.h>

#include "model_board.hpp"
#include "input/button.hpp"

TEST(Button, JustPressedOncePerPress) {
    Button::begin();
    model::thisBoard().setPin(board::Pin::A, false);
    model::thisBoard().setPin(board::Pin::B, false);
    // Levels at successive polls, and what justPressed must answer.
    const struct {
        // Polls two to four stay high but only the first of them answers true. The low fifth poll
        // arms the button again, so the sixth is a new press.
        bool level, pressed;
    } polls[] = {{false, false}, {true, true}, {true, false}, {true, false}, {false, false}, {true, true}, {false, false}};
    for (const auto& p : polls) {
        model::thisBoard().setPin(board::Pin::A, p.level);
        EXPECT_EQ(Button::A.justPressed(), p.pressed);
    }
    // Each button remembers its own level.
    model::thisBoard().setPin(board::Pin::B, true);
    EXPECT_TRUE(Button::B.justPressed());
    model::thisBoard().setPin(board::Pin::A, true);
    EXPECT_TRUE(Button::A.justPressed());
    model::thisBoard().setPin(board::Pin::A, false);
    model::thisBoard().setPin(board::Pin::B, false);
}

TEST(Button, HeldAtTheFirstPollCounts) {
    model::thisBoard().setPin(board::Pin::A, true);
    Button::begin();
    EXPECT_TRUE(Button::A.isDown());
    // The pin was high before begin ran, so begin must not count that level as already seen, and
    // isDown must not use the press up.
    EXPECT_TRUE(Button::A.justPressed());
    EXPECT_FALSE(Button::A.justPressed());
    model::thisBoard().setPin(board::Pin::A, false);
}
