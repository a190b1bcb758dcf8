// The pause menu's switch on the chip: Reset raised at every instruction
// boundary of the frame loop from the end of one pass to the start of the
// next update opens the menu over the demo, the demo's init runs once and
// "Continue" brings the demo back. Every trial starts from a snapshot taken
// at the end of the pass and counts the demo's calls at breakpoints. (The
// desktop test of the frame loop raises Reset between every two accesses to
// the state references.)
#include <gtest/gtest.h>

#include <string>

#include "emu/machine/debug_access.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/machine/machine.hpp"

namespace emu {
namespace {

constexpr std::uint64_t noDeadline = ~std::uint64_t{0};
constexpr std::uint64_t passesBefore = 2;

// The first instructions of the demo's init and update.
struct DemoEntries {
    std::uint32_t init = 0, update = 0;
};

// The demo's calls of its init and update, counted at breakpoints on their
// first instructions: a run stops before the instruction, and the next run
// executes it without stopping there again.
struct DemoCalls {
    std::uint64_t inits = 0, updates = 0;
};

// Runs to the end of pass `pass`, counting the demo's calls on the way; false
// if the machine stopped otherwise.
bool runToPassEnd(Machine& m, std::uint64_t pass, const DemoEntries& at, DemoCalls& calls) {
    DebugAccess debug(m);
    while (m.passes() < pass) {
        const DebugStop s = debug.runUntil(noDeadline, {at.init, at.update}, {});
        if (s.reason == StopReason::breakpoint && s.address == at.init) {
            ++calls.inits;
        } else if (s.reason == StopReason::breakpoint && s.address == at.update) {
            ++calls.updates;
        } else if (s.reason != StopReason::passEnd) {
            return false;
        }
    }
    return true;
}

// The entries of Main::init() and Main::update(); false if the image lacks one.
bool findEntries(const FirmwareImage& image, DemoEntries& at) {
    const auto init = image.symbols.findDemangled("Main::init()");
    const auto update = image.symbols.findDemangled("Main::update()");
    if (!init || !update) return false;
    at = {*init, *update};
    return true;
}

struct Trial {
    std::uint64_t stopCycle = 0;
    bool inUpdate = false;     // Reset rose after the demo's update had begun
    std::uint64_t inits = 0;
    bool menuShown = false;
    bool resumed = false;      // after "Continue", the demo was updated again
    std::string serial;
};

// The machine at the end of pass `passesBefore`, saved once: every trial
// starts from it instead of from power-on.
struct PassEnd {
    Machine::StateSections state;
    std::uint64_t cycle = 0;
    std::uint64_t inits = 0;  // the demo's inits before it
    // The cycle at which the run from it enters the demo's update: a trial,
    // the same run up to its deadline, is inside the update once past it.
    std::uint64_t updateEntryCycle = 0;
    DemoEntries entries;
};

// Reset rises at the first instruction boundary at or after untilCycle.
Trial resetAt(const FirmwareImage& image, const PassEnd& from, std::uint64_t untilCycle) {
    Machine m(image, {});
    Trial t;
    std::string error;
    if (!m.loadState(from.state, error)) return t;
    if (m.run(untilCycle) != StopReason::deadline) return t;
    t.stopCycle = m.cycles();
    t.inUpdate = t.stopCycle > from.updateEntryCycle;
    sim::Buttons b;
    b.reset = true;
    m.setButtons(b);
    DemoCalls calls;
    if (!runToPassEnd(m, passesBefore + 2, from.entries, calls)) return t;
    // The menu's box, drawn in the middle of the screen.
    t.menuShown = m.lcd().pixel(50, 60) == 0xFFFF && m.lcd().pixel(169, 103) == 0xFFFF;
    const std::uint64_t updatesInMenu = calls.updates;
    b = {};
    b.a = true;  // "Continue"
    m.setButtons(b);
    if (!runToPassEnd(m, passesBefore + 3, from.entries, calls)) return t;
    m.setButtons({});
    if (!runToPassEnd(m, passesBefore + 5, from.entries, calls)) return t;
    t.inits = from.inits + calls.inits;
    t.resumed = calls.updates > updatesInMenu;
    t.serial = m.serial();
    return t;
}

TEST(MenuSwitchOnTheChip, ResetAtEveryInterruptibleBoundaryOfTheLoopOpensTheMenuOnce) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    const FirmwareImage& image = *loaded.image;

    PassEnd from;
    ASSERT_TRUE(findEntries(image, from.entries));
    {
        Machine reference(image, {});
        DemoCalls calls;
        ASSERT_TRUE(runToPassEnd(reference, passesBefore, from.entries, calls));
        reference.saveState(from.state);
        from.cycle = reference.cycles();
        from.inits = calls.inits;
        ASSERT_EQ(from.inits, 1u);
        const DebugStop s = DebugAccess(reference).runUntil(noDeadline, {from.entries.update}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << s.message;
        from.updateEntryCycle = reference.cycles();
    }
    const std::uint64_t passEnd = from.cycle;

    // From the end of the pass, boundary after boundary, until the core is
    // inside the demo's update.
    int boundaries = 0;
    for (std::uint64_t until = passEnd;; ++boundaries) {
        const Trial t = resetAt(image, from, until);
        SCOPED_TRACE("Reset at cycle " + std::to_string(t.stopCycle) + ", " + std::to_string(t.stopCycle - passEnd) +
                     " after the pass ended");
        ASSERT_GE(t.stopCycle, until) << "the run stopped before the deadline";
        EXPECT_EQ(t.inits, 1u);
        EXPECT_TRUE(t.menuShown);
        EXPECT_TRUE(t.resumed);
        EXPECT_EQ(t.serial, "");
        if (t.inUpdate || boundaries > 200) break;
        until = t.stopCycle + 1;
    }
    EXPECT_GT(boundaries, 3) << "the sweep reached the update at once";
    EXPECT_LE(boundaries, 200) << "the sweep never reached the demo's update";
}

// The own core takes an interrupt at every instruction boundary: from a
// snapshot at the end of a pass, step k instructions, raise Reset there, for
// every k up to the entry of the demo's next update.
TEST(MenuSwitchOnTheChip, ResetAtEveryInstructionBoundaryFromAPassEndToTheUpdateOpensTheMenuOnce) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    const FirmwareImage& image = *loaded.image;
    DemoEntries at;
    ASSERT_TRUE(findEntries(image, at));

    Machine::StateSections atPassEnd;
    std::uint64_t instructions = 0;
    {
        Machine m(image, {});
        DemoCalls calls;
        ASSERT_TRUE(runToPassEnd(m, passesBefore, at, calls));
        m.saveState(atPassEnd);
        DebugAccess debug(m);
        while (debug.readRegister(CoreRegister::pc) != at.update && instructions < 10'000) {
            ASSERT_EQ(debug.step().reason, StopReason::step);
            ++instructions;
        }
        ASSERT_EQ(debug.readRegister(CoreRegister::pc), at.update) << "no update within 10000 instructions of the pass end";
    }

    for (std::uint64_t k = 0; k <= instructions; ++k) {
        Machine m(image, {});
        std::string error;
        ASSERT_TRUE(m.loadState(atPassEnd, error)) << error;
        DebugAccess debug(m);
        // Calls from the snapshot on: the demo's init ran before it.
        DemoCalls calls;
        for (std::uint64_t i = 0; i < k; ++i) {
            if (debug.readRegister(CoreRegister::pc) == at.init) ++calls.inits;
            ASSERT_EQ(debug.step().reason, StopReason::step);
        }
        const std::uint32_t pc = debug.readRegister(CoreRegister::pc);
        SCOPED_TRACE("Reset before instruction " + std::to_string(k) + " of " + std::to_string(instructions) +
                     " at " + describeAddress(image.symbols, pc));
        sim::Buttons b;
        b.reset = true;
        m.setButtons(b);
        ASSERT_TRUE(runToPassEnd(m, passesBefore + 2, at, calls)) << m.stopMessage();
        EXPECT_TRUE(m.lcd().pixel(50, 60) == 0xFFFF && m.lcd().pixel(169, 103) == 0xFFFF) << "the menu is not shown";
        // The demo's init ran before the snapshot, and not again.
        EXPECT_EQ(calls.inits, 0u);
        EXPECT_EQ(m.serial(), "");
        if (k % 8 != 0 && k != instructions) continue;
        // "Continue" brings the demo back, updated again, still without a second init.
        const std::uint64_t updatesInMenu = calls.updates;
        b = {};
        b.a = true;
        m.setButtons(b);
        ASSERT_TRUE(runToPassEnd(m, passesBefore + 3, at, calls));
        m.setButtons({});
        ASSERT_TRUE(runToPassEnd(m, passesBefore + 5, at, calls));
        EXPECT_GT(calls.updates, updatesInMenu);
        EXPECT_EQ(calls.inits, 0u);
    }
    EXPECT_GT(instructions, 3u);
}

}  // namespace
}  // namespace emu
