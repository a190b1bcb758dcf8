// The web board under node: the system tick by the page's clock, and when
// the buttons the page sets take effect around the suspension at the end
// of a pass.
#include <emscripten/emscripten.h>
#include <gtest/gtest.h>

#include <functional>

#include "board.hpp"
#include "time/system.hpp"
#include "web_board.hpp"

extern "C" void crossfade_pass_end();

namespace {

// What the page does while the module is suspended at the end of a pass
// (run_main.js calls this, then resumes the pass).
std::function<void()> betweenPasses;

// The page's clock: ms since power-on.
void setClockMs(int ms) {
    EM_ASM({ Module['board'].setClock(function() { return $0; }); }, ms);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_test_between_passes() {
    if (betweenPasses) betweenPasses();
}

TEST(WebBoard, ATickIsDeliveredAtExactlyItsPeriod) {
    struct Case {
        int clockMs;
        std::uint32_t msIntoTick;
    };
    // In order: the board counts the ticks it delivered.
    const Case cases[] = {{0, 0}, {99, 99}, {100, 0}, {101, 1}, {199, 99}, {200, 0}, {1000, 0}, {1050, 50}};
    setClockMs(0);
    board::start();
    System::begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockMs);
        setClockMs(c.clockMs);
        EXPECT_EQ(board::msIntoTick(), c.msIntoTick);
        EXPECT_EQ(System::millis(), c.clockMs);
    }
    setClockMs(0);
    board::start();
    System::begin();
}

TEST(WebBoard, ButtonsTakeEffectWhenThePassAfterTheSuspensionStarts) {
    using model::pinBit;
    web::setButtons(0);
    web::applyButtons();
    // B requested during a pass, A by the page between passes.
    web::setButtons(pinBit(board::Pin::B));
    EXPECT_FALSE(board::pinHigh(board::Pin::B)) << "not before the pass is over";
    bool bWhileSuspended = true, suspended = false;
    betweenPasses = [&] {
        suspended = true;
        bWhileSuspended = board::pinHigh(board::Pin::B);
        web::setButtons(pinBit(board::Pin::A) | pinBit(board::Pin::B));
    };
    crossfade_pass_end();
    betweenPasses = nullptr;
    ASSERT_TRUE(suspended) << "the end of a pass did not suspend the module";
    EXPECT_FALSE(bWhileSuspended) << "the page sees the levels of the pass that ended";
    EXPECT_TRUE(board::pinHigh(board::Pin::A)) << "what the page set between passes holds in the next one";
    EXPECT_TRUE(board::pinHigh(board::Pin::B));
    web::setButtons(0);
    web::applyButtons();
}
