// The serial port, the clock set-up, and accesses the emulator does not model.
#include "emu/app/emu_console.hpp"
#include "snippet_machine.hpp"

namespace emu::test {

// Runs small prepared programs on a SnippetMachine, one pass at a time, and checks what the
// machine shows from outside: serial output, log, core clock, device time and the words the
// program leaves as results. A strict machine stops with a fault at an access it has no model for,
// while a lenient one logs it and goes on.
TEST(Usart0, SendsBytesOnlyWithItsClockRunning) {
    SKIP_WITHOUT_SNIPPETS();
    std::string sent;
    MachineOptions options;
    // The callback holds a reference to sent, so sent is declared before the machine that calls
    // it.
    options.serialOut = [&sent](char c) { sent += c; };
    SnippetMachine s("usart", options);
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.machine->serial(), "hi\n");
    EXPECT_EQ(sent, "hi\n");
    // The byte written with the clock stopped is missing from the output and leaves a log line,
    // yet the pass still ends normally.
    EXPECT_NE(s.log.find("USART0: a byte was written while U_PCLK is stopped"), std::string::npos) << s.log;
}

// Every byte value, in order: what usart_bytes sends.
std::string everyByte() {
    std::string s;
    // The counter is an int so that it can reach 256 and end the loop; the string starts with a
    // zero byte, which += appends like any other.
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
}

TEST(Usart0, EightBitCharactersReachTheOutputWhole) {
    SKIP_WITHOUT_SNIPPETS();
    std::string sent;
    MachineOptions options;
    options.serialOut = [&sent](char c) { sent += c; };
    SnippetMachine s("usart_bytes", options);
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(sent, everyByte());
    EXPECT_EQ(s.machine->serial(), everyByte());
    EXPECT_EQ(s.log, "");

    // The console's serial buffer, which the front-ends show.
    LoadResult loaded = loadFirmware(snippetPath("usart_bytes"), {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole console(*loaded.image, {});
    ASSERT_TRUE(console.runPass({})) << console.stopMessage();
    EXPECT_EQ(console.serial(), everyByte());
}

TEST(Syscon, ThePllGivesA48MHzCoreAndTheClockFollowsIt) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("clock");
    EXPECT_EQ(s.machine->coreHz(), 12'000'000u);
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.machine->coreHz(), 48'000'000u);
    // A lock seen at once would leave 1 or less here.
    EXPECT_GT(s.result(0), 1u) << "the PLL takes a while to lock";
    EXPECT_EQ(s.log, "");

    // SysTick at 1 ms of 48 MHz cycles: device time and the ticks agree.
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    // Both baselines are taken after the same pass, so the clock set-up is not part of the
    // measured span.
    const std::uint64_t t0 = s.machine->timeNs();
    const std::uint32_t n0 = s.result(4);
    while (s.machine->timeNs() - t0 < 20'000'000) ASSERT_EQ(s.pass(), StopReason::passEnd);
    // The last pass can overshoot 20 ms, so the ticks are compared with the time that really went
    // by; the tolerance of one covers a partly elapsed tick.
    const double ms = static_cast<double>(s.machine->timeNs() - t0) / 1e6;
    EXPECT_NEAR(static_cast<double>(s.result(4) - n0), ms, 1.0);
}

std::string hex(std::uint32_t v) {
    char t[16];
    // Eight padded upper-case digits, as in the stop messages: 0x1F0 gives 0x000001F0.
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

TEST(Unmodelled, AnAccessWithNoModelStopsTheRunNamingAddressAndPc) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("unmodelled");
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    // The first pass is free of faults; the second stops at the instruction labelled
    // no_peripheral, whose address the message must carry.
    EXPECT_EQ(s.pass(), StopReason::fault);
    EXPECT_EQ(s.machine->stopMessage(), "read of 4 bytes at 0x40050000: no peripheral is modelled there, at PC " +
                                            hex(s.symbol("no_peripheral")));
}

TEST(Unmodelled, LenientReadsZeroAndLogsEachKind) {
    SKIP_WITHOUT_SNIPPETS();
    MachineOptions options;
    options.lenient = true;
    SnippetMachine s("unmodelled", options);
    // The strict run above stops in its second pass; here that pass and the two after it must end
    // normally.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.result(0), 0u);
    EXPECT_EQ(s.result(4), 0u);
    const std::string expected[] = {
        "read of 4 bytes at 0x40050000: no peripheral is modelled there, at PC " + hex(s.symbol("no_peripheral")),
        "read of 4 bytes at 0x400483F4 (SYSCON + 0x3F4): no such register is modelled, at PC " +
            hex(s.symbol("no_register")),
        "GPIO read at 0xA0002100 while its clock is off (SYSAHBCLKCTRL bit 6), at PC " + hex(s.symbol("clock_off")),
    };
    // Searches for each message anywhere in the log, so neither their order nor other lines
    // matter.
    for (const std::string& e : expected) EXPECT_NE(s.log.find(e), std::string::npos) << e << "\nin:\n" << s.log;
}

}  // namespace emu::test
