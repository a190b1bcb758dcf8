// Runaway programs: each ends with a named stop and a clear message, in
// bounded time, whatever the run's limits; what they repeat is summarised and
// what they send is streamed, not held.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/core/cpu.hpp"
#include "emu/app/emu_console.hpp"
#include "emulator_cli.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<CoreKind> cores() {
    std::vector<CoreKind> kinds{CoreKind::own};
    if (coreAvailable(CoreKind::unicorn)) kinds.push_back(CoreKind::unicorn);
    return kinds;
}

TEST(Lenient, ThousandsOfUnmodelledPagesReadZeroOnEveryCore) {
    SKIP_WITHOUT_SNIPPETS();
    for (const CoreKind core : cores()) {
        SCOPED_TRACE(nameOf(core));
        MachineOptions options;
        options.core = core;
        options.lenient = true;
        SnippetMachine s("pages", options);
        ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
        // 4000 pages, each read and written: the first distinct warnings in
        // full, the rest counted.
        const std::vector<std::string>& lines = s.machine->log().lines();
        EXPECT_LE(lines.size(), Log::maxDistinct + 1);
        EXPECT_TRUE(has(s.log, "read of 4 bytes at 0x40100000: no peripheral is modelled there")) << s.log.substr(0, 400);
        EXPECT_TRUE(has(s.log, "the rest are counted"));
        s.machine->log().flush();
        EXPECT_TRUE(has(s.log, std::to_string(8000 - Log::maxDistinct) + " further distinct messages not shown"));

        // Without --lenient the first page stops the run, naming it.
        MachineOptions strict;
        strict.core = core;
        SnippetMachine t("pages", strict);
        EXPECT_EQ(t.pass(), StopReason::fault);
        EXPECT_TRUE(has(t.machine->stopMessage(), "read of 4 bytes at 0x40100000: no peripheral is modelled there"))
            << t.machine->stopMessage();
    }
}

TEST(FaultLoop, RepeatedHardFaultsAreSummarisedAndSerialOutputStreamed) {
    SKIP_WITHOUT_SNIPPETS();
    // A handler that sends a byte and returns into its fault; on the own core
    // (the other takes a fault far slower, so it runs a shorter time).
    for (const CoreKind core : cores()) {
        SCOPED_TRACE(nameOf(core));
        std::uint64_t sent = 0;
        std::string last;
        MachineOptions options;
        options.core = core;
        options.serialOut = [&](char c) {
            ++sent;
            if (last.size() < 4) last += c;
        };
        SnippetMachine s("fault_return", options);
        ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
        const std::uint64_t cycles = core == CoreKind::own ? 12'000'000 : 240'000;  // 1 s or 20 ms at 12 MHz
        EXPECT_EQ(s.machine->run(s.machine->cycles() + cycles), StopReason::deadline) << s.machine->stopMessage();
        s.machine->log().flush();

        const std::uint64_t faults = s.machine->hardFaultCount();
        EXPECT_GT(faults, core == CoreKind::own ? 2 * Machine::serialTail : 1'000u);
        const std::string line = "HardFault: unaligned word load from 0x10000001, at PC ";
        // Three in full, one at each power of ten, one with the total.
        std::size_t lines = Log::shownRepeats, power = 10;
        for (; power <= faults; power *= 10) ++lines;
        if (power / 10 != faults) ++lines;
        EXPECT_EQ(count(s.log, line), lines) << s.log;
        EXPECT_TRUE(has(s.log, "(1000 times so far)")) << s.log;
        EXPECT_TRUE(has(s.log, "(" + std::to_string(faults) + " times in all)")) << s.log;
        EXPECT_LE(s.machine->log().lines().size(), 20u);
        EXPECT_EQ(s.machine->hardFaults().size(), Machine::keptHardFaults);
        EXPECT_EQ(s.machine->hardFaults().back().pc, s.symbol("fault_here"));

        // Every byte went out as it was sent; the machine keeps only a tail.
        EXPECT_GE(sent + 1, faults);
        EXPECT_LE(sent, faults);
        EXPECT_EQ(last, "FFFF");
        EXPECT_LE(s.machine->serial().size(), 2 * Machine::serialTail);
        if (sent >= 2 * Machine::serialTail) EXPECT_GE(s.machine->serial().size(), Machine::serialTail);
        EXPECT_EQ(s.machine->serial().find_first_not_of('F'), std::string::npos);
    }
}

struct Runaway {
    const char* program;
    const char* message;       // on standard error, with both limits
    int framesStatus, msStatus;  // exit status with --frames and with --ms
};

TEST(Runaway, EveryProgramEndsWithANamedStopWithFramesAndWithMs) {
    SKIP_WITHOUT_SNIPPETS();
    const std::string noPass = "no end of a pass within 200 ms of device time";
    const Runaway cases[] = {
        {"loop", "", 1, 0},
        {"wild_jump", "HardFault: instruction fetch from 0x20001234 (no code memory there)", 1, 0},
        {"flash_write", "HardFault: store to 0x00001000 (flash is read-only)", 1, 0},
        {"undefined", "HardFault: undefined instruction DE00", 1, 0},
        {"stack_overflow", "lockup: exception 3 entry with the stack pointer 0x10000000: no room for its frame in RAM (stack overflow)", 1, 1},
    };
    for (const CoreKind core : cores()) {
        for (const Runaway& c : cases) {
            SCOPED_TRACE(std::string(c.program) + " on " + nameOf(core));
            const std::string common =
                std::string("--headless --core ") + nameOf(core) + " --pass-limit 200 " + snippetPath(c.program);
            const CliRun frames = runEmulator("--frames 3 " + common);
            EXPECT_EQ(frames.status, c.framesStatus) << frames.err;
            EXPECT_TRUE(has(frames.err, c.message)) << frames.err;
            EXPECT_TRUE(has(frames.err, "the console halted in pass 2")) << frames.err;
            if (c.framesStatus == 1 && c.msStatus == 0) EXPECT_TRUE(has(frames.err, noPass)) << frames.err;

            // --ms ends the run at its time, or the fault ends it first.
            const CliRun ms = runEmulator("--ms 150 " + common);
            EXPECT_EQ(ms.status, c.msStatus) << ms.err;
            EXPECT_TRUE(has(ms.err, c.message)) << ms.err;
            EXPECT_FALSE(has(ms.err, noPass)) << ms.err;
        }
    }
}

TEST(WallLimit, AResetLoopStopsAtTheLimitWithStatus1) {
    SKIP_WITHOUT_SNIPPETS();
    // A pass that never ends, device time allowed for 1000 s: the host's clock ends it.
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = runEmulator("--headless --frames 5 --pass-limit 1000000 --wall-limit 1 " + snippetPath("reset_loop"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "stopped by the wall-clock limit: 1 s of host time spent emulating (--wall-limit)")) << r.err;
    EXPECT_LT(seconds, 60.0) << "the limit did not stop the run";

    // The console stops the same way, and stays stopped.
    LoadResult loaded = loadFirmware(snippetPath("reset_loop"), {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole::Options options;
    options.passLimitMs = 1'000'000;
    options.wallLimitSeconds = 0.5;
    EmuConsole console(*loaded.image, options);
    EXPECT_FALSE(console.runPass({}));
    EXPECT_TRUE(console.stopped());
    EXPECT_TRUE(has(console.stopMessage(), "wall-clock limit")) << console.stopMessage();
    EXPECT_GT(console.machine().systemResets(), 100u);
    EXPECT_FALSE(console.runPass({}));
}

}  // namespace
}  // namespace emu::test
