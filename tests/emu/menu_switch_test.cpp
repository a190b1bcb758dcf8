// The pause menu's switch on the chip: Reset raised at every point of the
// frame loop where this emulator takes an interrupt (the boundaries of the
// translated blocks), from the end of one pass to the start of the next
// update, opens the menu over the demo, the demo's init runs once and
// "Continue" brings the demo back. (Between two instructions of one block
// this emulator takes no interrupt; the desktop test of the frame loop raises
// Reset between every two accesses to the state references.)
#include <gtest/gtest.h>

#include <string>

#include "firmware_image.hpp"
#include "machine.hpp"

namespace emu {
namespace {

constexpr std::uint64_t noDeadline = ~std::uint64_t{0};
constexpr std::uint64_t passesBefore = 2;

// Runs to the end of pass `pass`; false if the machine stopped otherwise.
bool runToPassEnd(Machine& m, std::uint64_t pass) {
    while (m.passes() < pass) {
        if (m.run(noDeadline) != StopReason::passEnd) return false;
    }
    return true;
}

struct Trial {
    std::uint64_t stopCycle = 0;
    bool inUpdate = false;     // Reset rose after the demo's update had begun
    std::uint64_t inits = 0, updates = 0;
    bool menuShown = false;
    bool resumed = false;      // after "Continue", the demo was updated again
    std::string serial;
};

// Reset rises at the first block boundary at or after untilCycle.
Trial resetAt(const FirmwareImage& image, std::uint64_t untilCycle) {
    MachineOptions options;
    options.profile = true;
    Machine m(image, options);
    Trial t;
    if (!runToPassEnd(m, passesBefore)) return t;
    const std::uint64_t updatesBefore = m.profiler()->callsOf("Main::update(");
    if (m.run(untilCycle) != StopReason::deadline) return t;
    t.stopCycle = m.cycles();
    t.inUpdate = m.profiler()->callsOf("Main::update(") > updatesBefore;
    sim::Buttons b;
    b.reset = true;
    m.setButtons(b);
    if (!runToPassEnd(m, passesBefore + 2)) return t;
    // The menu's box, drawn in the middle of the screen.
    t.menuShown = m.lcd().pixel(50, 60) == 0xFFFF && m.lcd().pixel(169, 103) == 0xFFFF;
    const std::uint64_t updatesInMenu = m.profiler()->callsOf("Main::update(");
    b = {};
    b.a = true;  // "Continue"
    m.setButtons(b);
    if (!runToPassEnd(m, passesBefore + 3)) return t;
    m.setButtons({});
    if (!runToPassEnd(m, passesBefore + 5)) return t;
    t.inits = m.profiler()->callsOf("Main::init(");
    t.updates = m.profiler()->callsOf("Main::update(");
    t.resumed = t.updates > updatesInMenu;
    t.serial = m.serial();
    return t;
}

TEST(MenuSwitchOnTheChip, ResetAtEveryInterruptibleBoundaryOfTheLoopOpensTheMenuOnce) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    const FirmwareImage& image = *loaded.image;

    Machine reference(image, {});
    ASSERT_TRUE(runToPassEnd(reference, passesBefore));
    const std::uint64_t passEnd = reference.cycles();

    // From the end of the pass, boundary after boundary, until the core is
    // inside the demo's update.
    int boundaries = 0;
    for (std::uint64_t until = passEnd;; ++boundaries) {
        const Trial t = resetAt(image, until);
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

}  // namespace
}  // namespace emu
