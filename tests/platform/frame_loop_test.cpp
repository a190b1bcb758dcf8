// The frame loop, the pause menu and restarts, run on the desktop console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.hpp"
#include "boards/host/host_console.hpp"
#include "input/button.hpp"
#include "platform/interrupts.hpp"
#include "screen/font.hpp"

namespace {

std::vector<std::string> calls;

class Recorder final : public State {
public:
    std::size_t __sizeof__() const override { return sizeof(Recorder); }
    void preinit() override { calls.push_back("preinit"); }
    void init() override { calls.push_back("init"); }
    void update() override {
        ++updates;
        calls.push_back("update");
    }
    void shutdown() override { calls.push_back("shutdown"); }
    std::int32_t updates = 0;
};

Recorder* recorder = nullptr;

int recordingMain() {
    Button::begin();
    recorder = new Recorder();
    Game* game = new Game(TIC80::font(), recorder);
    game->run();
}

// Reset arrives after the Game has made its menu and before the first pass.
int resetBeforeFirstPassMain() {
    Button::begin();
    recorder = new Recorder();
    Game* game = new Game(TIC80::font(), recorder);
    platform::onPinRise(board::Pin::Reset);
    game->run();
}

int twoGamesMain() {
    new Game(TIC80::font(), new Recorder());
    new Game(TIC80::font(), new Recorder());
    return 0;
}

sim::Buttons press(bool a, bool b, bool reset, bool flash = false) { return {a, b, reset, flash}; }

class FrameLoop : public testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    host::HostConsole console{&recordingMain, {}};
};

}  // namespace

TEST_F(FrameLoop, FirstPassPreinitsInitsAndUpdatesThenOnlyUpdates) {
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"preinit", "init", "update"}));
    calls.clear();
    ASSERT_TRUE(console.runPass({}));
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "update"}));
}

TEST_F(FrameLoop, PauseMenuComesAndGoesWithoutStateCalls) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(console.runPass({}));
    ASSERT_EQ(recorder->updates, 3);
    calls.clear();

    // Reset opens the menu: the state is no longer updated.
    ASSERT_TRUE(console.runPass(press(false, false, true)));
    ASSERT_TRUE(console.runPass({}));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Game::instance()->current(), Game::instance()->menu());
    EXPECT_EQ(Game::instance()->pending(), Game::instance()->menu());

    // A chooses the first item, "Continue": the state is back, fields kept.
    ASSERT_TRUE(console.runPass(press(true, false, false)));
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"update"}));
    EXPECT_EQ(recorder->updates, 4);

    // Many more round trips: init still ran once in all.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(console.runPass(press(false, false, true)));
        ASSERT_TRUE(console.runPass(press(true, false, false)));
        ASSERT_TRUE(console.runPass({}));
    }
    int inits = 0;
    for (const auto& c : calls) inits += c == "init" || c == "preinit" || c == "shutdown";
    EXPECT_EQ(inits, 0);
    EXPECT_EQ(console.starts(), 1u);
}

TEST_F(FrameLoop, MenuDrawsItsItemsAndBMovesTheSelection) {
    ASSERT_TRUE(console.runPass({}));
    ASSERT_TRUE(console.runPass(press(false, false, true)));
    EXPECT_EQ(MenuState::items[0], std::string("Continue"));
    EXPECT_EQ(MenuState::items[1], std::string("Change Game"));
    EXPECT_EQ(Game::instance()->menu()->selected(), 0);
    ASSERT_TRUE(console.runPass(press(false, true, false)));
    EXPECT_EQ(Game::instance()->menu()->selected(), 1);
    ASSERT_TRUE(console.runPass(press(false, false, false)));
    ASSERT_TRUE(console.runPass(press(false, true, false)));
    EXPECT_EQ(Game::instance()->menu()->selected(), 0);
    // The menu's box is drawn in the middle of the screen.
    EXPECT_EQ(console.lcd().pixel(50, 60), 0xFFFF);
    EXPECT_EQ(console.lcd().addressX(), 0);
    EXPECT_EQ(console.lcd().addressY(), 0);
}

TEST_F(FrameLoop, FlashRestartsFromPowerOn) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(console.runPass({}));
    calls.clear();
    ASSERT_TRUE(console.runPass(press(false, false, false, true)));
    EXPECT_EQ(console.starts(), 2u);
    // A new run: a new state, initialised and updated once.
    EXPECT_EQ(calls, (std::vector<std::string>{"preinit", "init", "update"}));
    EXPECT_EQ(recorder->updates, 1);
}

// There is no program loader on any board: "Change Game" starts the console
// again from power-on, as Flash does.
TEST_F(FrameLoop, ChangeGameRestartsFromPowerOn) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(console.runPass({}));
    ASSERT_TRUE(console.runPass(press(false, false, true)));  // Reset: the menu
    ASSERT_TRUE(console.runPass(press(false, true, false)));  // B: "Change Game"
    ASSERT_EQ(Game::instance()->menu()->selected(), 1);
    calls.clear();
    ASSERT_TRUE(console.runPass(press(true, false, false)));  // A: chosen
    EXPECT_EQ(console.starts(), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"preinit", "init", "update"}));
}

TEST(Game, ASecondGameIsRefused) {
    host::HostConsole console(&twoGamesMain, {});
    EXPECT_FALSE(console.runPass({}));
    EXPECT_TRUE(console.halted());
    EXPECT_EQ(console.serial(), "Only one Game may exist\n");
}

namespace {

// Where the seam raises Reset: at one interrupt point of one pass.
struct ResetPoint {
    int point;
    int pass;
};
ResetPoint armed{-1, -1};
int stepsSeen = 0;
bool raised = false;

void raiseResetWhenArmed(int point) {
    if (point == 0) ++stepsSeen;
    if (!raised && stepsSeen == armed.pass && point == armed.point) {
        raised = true;
        platform::onPinRise(board::Pin::Reset);
    }
}

int count(const std::vector<std::string>& v, const char* what) {
    int n = 0;
    for (const auto& c : v) n += c == what;
    return n;
}

// After Reset: the menu is open over the recorder, which was started once;
// "Continue" brings it back without starting it again.
void expectMenuOverTheStartedStateThenContinue(host::HostConsole& console, std::int32_t updatesBeforeReset) {
    ASSERT_TRUE(console.runPass({}));
    Game* game = Game::instance();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->current(), game->menu());
    EXPECT_EQ(game->pending(), game->menu());
    EXPECT_EQ(game->menu()->remembered(), recorder);
    const std::int32_t updatesBefore = recorder->updates;
    EXPECT_EQ(updatesBefore, updatesBeforeReset);

    ASSERT_TRUE(console.runPass(press(true, false, false)));  // "Continue"
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(game->current(), recorder);
    EXPECT_EQ(recorder->updates, updatesBefore + 1);
    EXPECT_EQ(count(calls, "preinit"), 1);
    EXPECT_EQ(count(calls, "init"), 1);
    EXPECT_EQ(count(calls, "shutdown"), 0);
}

}  // namespace

// Reset raised at every point of a pass where an interrupt can arrive between
// two accesses to the state references: in the first pass, which switches the
// first state in (all points), and in a later pass (no switch: points 2 to 4
// are not passed).
TEST(FrameLoopReset, AtEveryInterruptPointOpensTheMenuOnceAndInitRunsOnce) {
    const ResetPoint cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
                                {0, 3}, {1, 3}, {5, 3}, {6, 3}, {7, 3}};
    for (const ResetPoint& c : cases) {
        SCOPED_TRACE("Reset at point " + std::to_string(c.point) + " of pass " + std::to_string(c.pass));
        calls.clear();
        armed = c;
        stepsSeen = 0;
        raised = false;
        StateMachine::interruptPoint = &raiseResetWhenArmed;
        host::HostConsole run(&recordingMain, {});
        for (int p = 1; p <= c.pass; ++p) ASSERT_TRUE(run.runPass({}));
        StateMachine::interruptPoint = nullptr;
        ASSERT_TRUE(raised);
        // Before the loop takes the posted switches (points 0 to 5) the menu
        // opens in the same pass, in place of that pass's update; after (6, 7)
        // that update runs and the menu opens at the next.
        expectMenuOverTheStartedStateThenContinue(run, c.point <= 5 ? c.pass - 1 : c.pass);
    }
}

TEST(FrameLoopReset, BeforeTheFirstPassOpensTheMenuOverTheStartedFirstState) {
    calls.clear();
    host::HostConsole console(&resetBeforeFirstPassMain, {});
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"preinit", "init"}));
    expectMenuOverTheStartedStateThenContinue(console, 0);
}
