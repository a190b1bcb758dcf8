// Runtime faults of a program built for the chip reach the emulated serial port.
#include <gtest/gtest.h>

#include "tests/cross_build.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"

#include <vector>

namespace emu {
namespace {

// Follows fault_main.cpp pass by pass: the first writes index 3 of a 3-element array, the second
// goes round the loop with B up, the third holds B and reads through an empty array.
TEST(RuntimeFaults, AreReportedOnTheSerialPort) {
    if (std::string(EMU_FAULT_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no test firmware: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_FAULT_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole::Options options;
    options.passLimitMs = 300;
    std::string log;
    // The callback holds a reference to log, which is declared before the console and so outlives
    // it.
    options.machine.logOut = [&log](const std::string& line) { log += line + "\n"; };
    EmuConsole console(*loaded.image, options);

    ASSERT_TRUE(console.runPass({})) << console.stopMessage();
    EXPECT_EQ(console.serial(), "Array access out of bounds\n");
    ASSERT_TRUE(console.runPass({})) << "the program goes on after an index fault";

    sim::Buttons b;
    b.b = true;
    EXPECT_FALSE(console.runPass(b)) << "a null reference halts";
    // serial() returns the text since the start, so this also shows that the index fault was
    // reported just once.
    EXPECT_EQ(console.serial(), "Array access out of bounds\nNull pointer exception\n");
    // Both faults are found by the runtime's own checks, not by a faulting memory access, so the
    // machine has no HardFault to record.
    EXPECT_TRUE(console.machine().hardFaults().empty());
    EXPECT_EQ(log, "");
}

// The firmware's stack guard: a recursion into the guard band is reported
// on the serial port and halts (at the next tick), with the heap untouched.
TEST(RuntimeFaults, TheStackGuardReportsADeepRecursion) {
    if (std::string(EMU_STACK_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no test firmware: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_STACK_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    const auto heapStart = loaded.image->symbols.find("__heap_start");
    const auto heapEnd = loaded.image->symbols.find("__heap_end");
    ASSERT_TRUE(heapStart && heapEnd);
    // The two rounds cover the guard's two tests: the stack pointer inside the band, and the
    // band's paint overwritten after the recursion has returned.
    for (const bool stays : {true, false}) {
        SCOPED_TRACE(stays ? "staying in the band" : "returning from the band");
        EmuConsole::Options options;
        options.passLimitMs = 1000;
        std::string log;
        options.machine.logOut = [&log](const std::string& line) { log += line + "\n"; };
        EmuConsole console(*loaded.image, options);
        // The program ends its first pass before it recurses, so the heap copied next is the state
        // before the overflow.
        ASSERT_TRUE(console.runPass({})) << console.stopMessage();
        std::vector<std::uint32_t> heap;
        for (std::uint32_t a = *heapStart; a < *heapEnd; a += 4) heap.push_back(console.machine().readWord(a));

        sim::Buttons b;
        // The program reads B once, right after the first pass, to choose whether to stay at the
        // deepest call.
        b.b = stays;
        // runUntilMs takes a point in time, not a length. Rounding down shortens the wait by less
        // than 1 ms: from 12.7 ms the run goes to 312 ms.
        const std::uint64_t ms = console.machine().timeNs() / 1'000'000;
        EXPECT_FALSE(console.runUntilMs(ms + 300, b)) << "the guard halts within a tick";
        EXPECT_EQ(console.serial(), "Stack overflow: the stack reached its guard band below 0x10000100\n");
        EXPECT_NE(console.stopMessage().find("halted"), std::string::npos) << console.stopMessage();
        EXPECT_TRUE(console.machine().hardFaults().empty()) << log;
        std::size_t changed = 0;
        // Index i moves in step with the address, one per 4 bytes, and each differing word adds
        // one, so damage shows as a single count.
        for (std::uint32_t a = *heapStart, i = 0; a < *heapEnd; a += 4, ++i) changed += console.machine().readWord(a) != heap[i];
        EXPECT_EQ(changed, 0u) << "words of the heap changed";
    }
}

}  // namespace
}  // namespace emu
