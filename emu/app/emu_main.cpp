// crossfade-emu: runs the console's firmware image on an emulated LPC11U68
// and shows what its LCD shows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "device_pacing.hpp"
#include "emu_cli.hpp"
#include "emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "sim/window/front_end.hpp"
#include "emu/debug/gdb_console.hpp"
#include "emu/debug/snapshot_console.hpp"
#include "emu/debug/snapshot_file.hpp"
#include "snapshot_slot.hpp"
#include "files/standard_streams.hpp"
#include "sim/window/key_map.hpp"
#include "files/output_file.hpp"
#include "emu/profile/profile_outputs.hpp"
#include "sim/headless.hpp"
#include "sim/message.hpp"
#include "sim/progress_line.hpp"
#include "sim/recording_console.hpp"
#include "sim/run_options.hpp"
#include "sim/window/window.hpp"
#include "sim/window/window_options.hpp"

namespace {

constexpr const char* program = "crossfade-emu";

// Does nothing on a machine made without a profiler. Reads totals, so main calls it after the run.
void printProfile(emu::Machine& m) {
    emu::Profiler* p = m.profiler();
    if (p == nullptr) return;
    std::vector<std::uint64_t> passes = p->passCycles();
    const double mhz = m.coreHz() / 1e6;
    std::printf("profile: %s core, core clock %.1f MHz, flash model %s with %u wait states\n", emu::nameOf(m.coreKind()),
                mhz, std::string(emu::nameOf(m.flashModel())).c_str(), m.flashPenalty());
    if (!passes.empty()) {
        // A sorted copy gives the median and the extremes; passes itself keeps run order for the
        // list printed below.
        std::vector<std::uint64_t> sorted = passes;
        std::sort(sorted.begin(), sorted.end());
        // For an even count this is the upper of the two middle values: with 4 passes, index 2,
        // the third smallest.
        const std::uint64_t median = sorted[sorted.size() / 2];
        // mhz * 1000 is the number of cycles in a millisecond. At 50 MHz that is 50,000, so a
        // median of 1,000,000 cycles prints as 20.00 ms.
        std::printf("cycles per pass over %zu passes: median %llu (%.2f ms), min %llu, max %llu\n", passes.size(),
                    static_cast<unsigned long long>(median), median / (mhz * 1000.0),
                    static_cast<unsigned long long>(sorted.front()), static_cast<unsigned long long>(sorted.back()));
        std::printf("per pass:");
        // Ten counts go on a line: the break comes before indexes 10, 20 and so on, and not before
        // the first.
        for (std::size_t i = 0; i < passes.size(); ++i)
            std::printf("%s %llu", i % 10 == 0 && i != 0 ? "\n         " : "", static_cast<unsigned long long>(passes[i]));
        std::printf("\n");
    }
    // Used only as the divisor for the percentages. The minimum of 1 keeps an empty profile from
    // dividing by zero, while the line below prints the real total.
    const double total = static_cast<double>(std::max<std::uint64_t>(1, p->total()));
    std::printf("cycles profiled: %llu\n", static_cast<unsigned long long>(p->total()));
    std::printf("top functions by cycles (calls: entered by BL/BLX; entries: entered at the first instruction "
                "from elsewhere, by a call, a branch or a tail call):\n%14s %6s %14s %6s %9s %9s  function\n",
                "self", "", "inclusive", "", "calls", "entries");
    for (const auto& e : p->top(20))
        std::printf("%14llu %5.1f%% %14llu %5.1f%% %9llu %9llu  %s\n", static_cast<unsigned long long>(e.self),
                    100.0 * e.self / total, static_cast<unsigned long long>(e.inclusive), 100.0 * e.inclusive / total,
                    static_cast<unsigned long long>(e.calls), static_cast<unsigned long long>(e.entries),
                    e.name.c_str());
}

}  // namespace

// Sets up everything that can fail before the first pass, runs in one of three ways (window,
// headless, headless up to a time limit), then reports and writes what the run left. Failures
// after the run turn a status of 0 into 1 but leave any other status as it is.
int main(int argc, char** argv) {
    emu::EmuArguments args;
    // A negative status means go on; 0 or more ends the program with that exit code.
    if (const int status = emu::parseArguments(argc, argv, args); status >= 0) return status;
    const std::string& firmware = args.firmware;
    sim::RunOptions& run = args.run;
    sim::WindowOptions& window = args.window;
    const std::uint64_t ms = args.ms;
    const std::string& serialPath = args.serialPath;
    // A profile directory turns the profiler on by itself, but the printed table still depends on
    // args.profile alone.
    const bool strict = args.strict, lenient = args.lenient, profile = args.profile || !args.profileDir.empty();
    const double speed = args.speed;
    const std::uint64_t trace = args.trace, passLimit = args.passLimit;
    std::string error;
    emu::EmuConsole::Options options;
    options.machine.flashPenalty = args.flashPenalty;

    const bool debugger = args.debugger;
    const std::uint16_t port = args.gdbPort;
    const std::string &saveState = args.saveState, &loadState = args.loadState;
    const std::uint64_t savePass = args.savePass, saveCycle = args.saveCycle;
    const bool saving = !saveState.empty();

    const emu::LoadResult loaded = emu::loadFirmware(firmware, {strict});
    // Warnings come out before the check for an image, so they also show when loading fails.
    for (const std::string& w : loaded.warnings) sim::say(program, "warning: " + w);
    if (!loaded.image) {
        sim::say(program, loaded.error);
        return 2;
    }

    // The serial callbacks below hold references to these variables and to stdoutError. They are
    // declared before the console, so they are destroyed after it.
    files::OutputFile serialFile;
    std::string serialError;
    std::uint64_t serialBytes = 0;
    // A time limit asks for a headless run just as run.headless does.
    const bool headless = sim::runsHeadless(run.headless || ms != 0, run, program);
    // In the window the pacing waits between passes; headless, the console paces itself.
    const double pace = speed >= 0 ? speed : (headless ? 0.0 : 1.0);
    // Zero in the window, since DevicePacing gets the pace there and a console pacing itself would
    // wait as well. With a negative speed, a headless run is unpaced and the window runs at 1.0,
    // real time.
    options.speed = headless ? pace : 0.0;
    options.passLimitMs = passLimit;
    // A headless run always takes args.wallLimit. A window gets it only when it was given, and
    // otherwise 0, no limit, so that it can stay open.
    options.wallLimitSeconds = headless || args.wallLimitGiven ? static_cast<double>(args.wallLimit) : 0.0;
    options.machine.lenient = lenient;
    options.machine.core = args.core == "unicorn" ? emu::CoreKind::unicorn : emu::CoreKind::own;
    options.machine.flashModel = *emu::flashModelNamed(args.flashModel);
    options.machine.ownNative = !args.noNative;
    // Tested before the console is built, so that a missing core ends with a message of its own.
    if (!emu::coreAvailable(options.machine.core)) {
        sim::say(program, "--core unicorn: this build has no Unicorn core (the library was not found)");
        return 2;
    }
    options.machine.profile = profile;
    options.machine.traceInstructions = trace;
    // The trace goes to standard error, apart from the serial output that may be on standard
    // output.
    options.machine.traceOut = stderr;
    std::string stdoutError;  // the first failed write of the serial output to standard output
    if (serialPath.empty()) {
        // Flushed line by line; once a write fails (a full disk, a closed
        // pipe) the output stops there and the run ends with status 1.
        // On a terminal shared with the progress line, each line starts by
        // clearing that.
        options.machine.serialOut = [&stdoutError, terminal = isatty(fileno(stdout)) != 0,
                                     lineStart = true](char c) mutable {
            if (!stdoutError.empty()) return;
            if (terminal && lineStart) sim::clearProgressLine();
            lineStart = c == '\n';
            std::fputc(c, stdout);
            // Checked at each line end, or at once when the stream already has its error flag set.
            // A last line without a newline stays in the buffer until the flush after the run.
            if (c == '\n' || std::ferror(stdout) != 0) files::streamWritten(stdout, stdoutError);
        };
    } else {
        // Opened at the first byte, once the run (and the window, which
        // takes over Ctrl-C to end the run in order) has started.
        options.machine.serialOut = [&serialFile, &serialPath, &serialError, &serialBytes](char c) {
            // Opening is tried once: a failure fills serialError, and later bytes then skip both
            // the open and the write.
            if (!serialFile.isOpen() && serialError.empty() && !serialFile.open(serialPath, serialError)) return;
            if (serialFile.isOpen()) {
                std::fputc(c, serialFile.stream());
                ++serialBytes;
            }
        };
    }
    options.machine.logOut = [](const std::string& line) { sim::say(program, line); };

    emu::EmuConsole console(*loaded.image, options);
    // A machine that could not be set up reports it here, before any state is loaded or a pass is
    // run.
    if (!console.machine().setupError().empty()) {
        sim::say(program, console.machine().setupError());
        return 1;
    }
    // The snapshot goes into the newly made machine before the first pass, so the run goes on from
    // the saved state.
    if (!loadState.empty() && !emu::debug::loadSnapshot(console.machine(), loadState, error)) {
        sim::say(program, "--load-state: " + error);
        return 2;
    }
    const bool countsPasses = console.machine().countsPasses();
    // Without the pass symbol only device time can end a run. Frame counts and timed presses are
    // refused, and so is a run without a time limit: --ms 500 alone is accepted, --ms 500 with
    // --frames is not.
    if (!countsPasses && (run.frames != 0 || !run.pressText.empty() || ms == 0)) {
        sim::say(program, firmware + ": no symbol " + options.machine.passFunction +
                              " to count passes of the frame loop by; --frames and --press need an ELF image with "
                              "symbols (a raw image runs with --ms)");
        return 2;
    }
    if (!sim::makeRunOutputs(run, error)) {
        sim::say(program, error);
        return 2;
    }
    if (!args.profileDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(args.profileDir, ec);
        // create_directories returns false without an error for a directory that already exists,
        // so its result is not used. The error code and a look at the path itself decide.
        if (ec || !std::filesystem::is_directory(args.profileDir, ec)) {
            std::fprintf(stderr, "%s: --profile-out: cannot make directory '%s'%s\n", program, args.profileDir.c_str(),
                         ec ? (" (" + ec.message() + ")").c_str() : "");
            return 2;
        }
    }

    std::unique_ptr<emu::debug::GdbConsole> gdb;
    // The console the run loop steps. Each wrapper made below takes its place and is declared
    // after the console it refers to, so it is destroyed first.
    sim::Console* driven = &console;
    if (debugger) {
        const auto note = [](const std::string& line) { sim::say(program, line); };
        emu::debug::GdbConsole::Options gdbOptions;
        gdbOptions.port = port;
        // A headless run waits for the debugger before it starts. A window opens at once, and the
        // note below tells where to attach.
        gdbOptions.waitAtStart = headless;
        gdbOptions.note = note;
        gdb = std::make_unique<emu::debug::GdbConsole>(console, gdbOptions);
        if (!gdb->listen(error)) {
            sim::say(program, "--gdb: " + error);
            return 1;
        }
        if (!headless) note("a debugger may attach on 127.0.0.1:" + std::to_string(gdb->port()));
        driven = gdb.get();
    }
    std::unique_ptr<emu::debug::SnapshotConsole> snapshot;
    if (saving) {
        // Wraps the debugger's console if there is one, else the plain console, so it must be made
        // after the debugger. It is also handed the plain console itself.
        snapshot = std::make_unique<emu::debug::SnapshotConsole>(
            *driven, console, emu::debug::SnapshotConsole::Options{saveState, savePass, saveCycle});
        driven = snapshot.get();
    }

    int status = 0;
    if (!headless) {
        emu::DevicePacing pacing(console, pace);
        emu::SnapshotSlot slot(console, args.slot);
        // A pace of 0 passes no pacing object, which leaves the window unpaced.
        status = sim::runWindow(*driven, run, window, pace > 0 ? &pacing : nullptr, program, &slot);
    } else if (ms == 0) {
        status = sim::runHeadlessRecorded(*driven, run, program);
    } else {
        // Passes until the time limit; the panel is dumped after each pass and at the limit.
        sim::HeadlessSteps steps;
        steps.runPass = [&](std::uint64_t, const sim::Buttons& held) {
            // With the pass symbol each call runs one pass, or the part of it that fits before ms.
            // Without it a single call runs the whole time, with no buttons held, since --press
            // was refused above.
            const auto outcome = countsPasses ? console.runPassUntil(held, ms)
                                              : (console.runUntilMs(ms, {}) ? emu::EmuConsole::Outcome::timeUp
                                                                            : emu::EmuConsole::Outcome::stopped);
            // Reaching ms makes this the last step, even in the middle of a pass; a stopped
            // console ends the run as halted.
            return outcome == emu::EmuConsole::Outcome::stopped ? sim::PassResult::halted
                   : outcome == emu::EmuConsole::Outcome::timeUp ? sim::PassResult::last
                                                                  : sim::PassResult::ran;
        };
        steps.progress = [&](std::uint64_t) {
            // Counts device time in milliseconds against ms, the same limit that runPass stops at.
            return sim::ProgressCount{console.machine().timeNs() / 1'000'000, ms, true};
        };
        steps.ownLimit = true;
        status = sim::runHeadless(console, run, program, steps);
    }

    // Puts out serial text still in the buffer before the closing messages.
    std::fflush(stdout);
    console.machine().log().flush();
    if (console.stopped()) sim::say(program, console.stopMessage());
    if (gdb && gdb->stopped()) sim::say(program, gdb->stopMessage());
    // A snapshot whose pass or cycle never came counts as a failure even when the run itself went
    // well.
    if (snapshot && snapshot->error().empty() && !snapshot->saved()) {
        sim::say(program, "--save-state: the run ended before the snapshot's pass or cycle; nothing saved");
        status = status == 0 ? 1 : status;
    } else if (snapshot && snapshot->error().empty()) {
        sim::say(program, "wrote " + saveState);
    }
    const std::string bus = console.machine().lcdBus().report();
    if (!bus.empty()) sim::say(program, bus.back() == '\n' ? bus.substr(0, bus.size() - 1) : bus);
    if (args.profile) printProfile(console.machine());
    if (!args.profileDir.empty() && !emu::writeProfileOutputs(console.machine(), args.profileDir, error)) {
        sim::say(program, "--profile-out: " + error);
        status = status == 0 ? 1 : status;
    }
    // A run that sent nothing leaves an empty file.
    if (!serialPath.empty() && serialError.empty() && !serialFile.isOpen()) serialFile.open(serialPath, serialError);
    if (!serialError.empty()) {
        sim::say(program, "--serial: " + serialError);
        status = status == 0 ? 1 : status;
    } else if (serialFile.isOpen()) {
        // The file counts as written only once commit succeeds, so the byte count is printed after
        // it.
        if (serialFile.commit(error)) {
            sim::say(program, "wrote " + serialPath + " (" + std::to_string(serialBytes) + " bytes of serial output)");
        } else {
            sim::say(program, error);
            status = status == 0 ? 1 : status;
        }
    }
    if (!stdoutError.empty()) {
        sim::say(program, "serial output: " + stdoutError);
        // Looked at only when the serial callback has met no write error, so that one failure is
        // not reported twice.
        status = status == 0 ? 1 : status;
    } else if (!files::standardStreamsWritten(program)) {
        status = status == 0 ? 1 : status;
    }
    return status;
}
