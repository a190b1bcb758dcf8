// The frame loop, the pause menu and restarts, run on the desktop console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.hpp"
#include "host_console.hpp"
#include "input/button.hpp"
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

TEST(Game, ASecondGameIsRefused) {
    host::HostConsole console(&twoGamesMain, {});
    EXPECT_FALSE(console.runPass({}));
    EXPECT_TRUE(console.halted());
    EXPECT_EQ(console.serial(), "Only one Game may exist\n");
}
