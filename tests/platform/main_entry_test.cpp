// The demo's entry and state: what exists before the first frame and what
// init leaves behind.
#include <gtest/gtest.h>

#include "board_bus.hpp"
#include "heap_fixture.hpp"
#include "host_console.hpp"
#include "main.hpp"

int consoleMain();

TEST(MainEntry, InitClearsTheScreenAndMakesZeroFilledArrays) {
    bool checked = false;
    host::HostConsole::Options options;
    host::HostConsole* self = nullptr;
    options.stateStarted = [&](State& s) {
        // Runs right after init, before the first update.
        ASSERT_NE(Main::of(s), nullptr);
        auto& m = *Main::of(s);
        EXPECT_EQ(m.frame, 0);
        EXPECT_EQ(m.lastTime, 0);
        EXPECT_EQ(m.scene, 0);
        ASSERT_EQ(m.rowBuffer.length(), 220);
        ASSERT_EQ(m.palette.length(), 256);
        for (std::int32_t i = 0; i < 220; ++i) EXPECT_EQ(m.rowBuffer[i], 0);
        for (std::int32_t i = 0; i < 256; ++i) EXPECT_EQ(m.palette[i], 0);
        for (std::uint16_t p : self->lcd().panel()) ASSERT_EQ(p, 0);
        EXPECT_EQ(self->lcd().addressX(), 0);
        EXPECT_EQ(self->lcd().addressY(), 0);
        checked = true;
    };
    host::HostConsole console(&consoleMain, options);
    self = &console;
    ASSERT_TRUE(console.runPass({}));
    EXPECT_TRUE(checked);
    EXPECT_EQ(console.serial(), "");
    EXPECT_EQ(console.lcd().anomalyCount(), 0u);
}

TEST(MainEntry, ScreenModeExistsBeforeMainWithTheLibraryDefaults) {
    EXPECT_EQ(Main::screen.width(), 220);
    EXPECT_EQ(Main::screen.height(), 176);
    EXPECT_EQ(Main::screen.textHeight(), 7);
    EXPECT_EQ(&Main::screen.font(), &TIC80::font());
}

using MainObject = TinyHeap;

TEST_F(MainObject, TypeTestsAnswerMainAndState) {
    Main* m = new Main();
    for (std::int32_t t = -1; t < 64; ++t) EXPECT_EQ(m->__instanceof__(t), t == 2 || t == 16) << t;
}

namespace {
Main* keptMain = nullptr;

__attribute__((noinline)) void makeMain() {
    keptMain = new Main();
    keptMain->rowBuffer = IntArray::make(220);
    keptMain->palette = IntArray::make(256);
    for (std::int32_t i = 0; i < 256; ++i) keptMain->palette[i] = i + 1000;
}

__attribute__((noinline)) void churnStrings() {
    for (int i = 0; i < 4000; ++i) (void)(String("x") + i);
}
}  // namespace

TEST_F(MainObject, MarkKeepsBothArraysAlive) {
    gc::addRoot(&keptMain);
    // Before init the arrays are empty references, which marking skips.
    keptMain = new Main();
    gc::collect();
    makeMain();
    churnStrings();
    EXPECT_GT(gc::stats().collections, 3u);
    ASSERT_EQ(keptMain->palette.length(), 256);
    for (std::int32_t i = 0; i < 256; ++i) ASSERT_EQ(keptMain->palette[i], i + 1000);
    EXPECT_EQ(keptMain->rowBuffer.length(), 220);
    gc::removeRoot(&keptMain);
    keptMain = nullptr;
}

TEST(MainEntry, FlashRestartsTheDemoFromItsPowerOnState) {
    host::HostConsole console(&consoleMain, {});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(Main::screen.textColor, 1 + 5);
    // Flash: a new run in the same pass, with the class-wide screen mode back
    // to its initial text state and the demo object made afresh.
    ASSERT_TRUE(console.runPass({false, false, false, true}));
    EXPECT_EQ(console.starts(), 2u);
    EXPECT_EQ(Main::screen.textColor, 1 + 1);
    EXPECT_EQ(console.serial(), "");
}
