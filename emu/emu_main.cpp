// crossfade-emu: runs the console's firmware image on an emulated LPC11U68
// and shows what its LCD shows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>

#include "device_pacing.hpp"
#include "emu_console.hpp"
#include "firmware_image.hpp"
#include "gdb_console.hpp"
#include "snapshot_console.hpp"
#include "snapshot_file.hpp"
#include "key_map.hpp"
#include "png_writer.hpp"
#include "recording_console.hpp"
#include "run_options.hpp"
#include "window.hpp"
#include "window_options.hpp"

namespace {

// Reads the command line, builds one emulated console from it, drives that console in a window or
// headless, and turns the outcome into an exit status. Arguments are checked before the image is
// loaded, and the image before the machine is built, so bad input ends early with status 2.
// Optional layers for a debugger and for snapshots wrap the console one around the other, and the
// run loop drives the outermost. Serial bytes and log lines leave the machine through callbacks
// set before it is built. Closing reports and the serial file's rename come after the run, since
// they need its final state.
constexpr const char* program = "crossfade-emu";
// Passes run when there is no display and no --frames or --ms: a finite run.
constexpr std::uint64_t fallbackFrames = 300;

// Serial output to a file: written under a temporary name, renamed when the run ends.
class SerialFile {
public:
    // Opens the temporary file, not the final one, so a file already at the path stays untouched
    // until close() succeeds. The message names the path the user typed, not the temporary name.
    bool open(const std::string& path, std::string& error) {
        path_ = path;
        temp_ = path + ".part";
        file_ = std::fopen(temp_.c_str(), "wb");
        if (file_ == nullptr) {
            error = "--serial: cannot write '" + path + "'";
            return false;
        }
        return true;
    }
    // Does nothing while no file is open, so a call before open() or after close() is harmless.
    void put(char c) {
        if (file_ != nullptr) std::fputc(c, file_);
    }
    // Turns the temporary file into the final one and returns true if there was nothing to close,
    // so main() can call it whether or not --serial was given.
    bool close(std::string& error) {
        if (file_ == nullptr) return true;
        // fclose writes out what is still buffered, so a full disk may show up only here; its
        // result decides whether the rename is tried.
        const bool ok = std::fclose(file_) == 0;
        // Cleared even when fclose failed, because the stream may not be used or closed again; the
        // destructor tests this pointer.
        file_ = nullptr;
        std::error_code ec;
        if (ok) std::filesystem::rename(temp_, path_, ec);
        if (!ok || ec) {
            // This overwrites ec, which no longer matters: the failure is already decided and a
            // failed removal changes nothing.
            std::filesystem::remove(temp_, ec);
            error = "cannot write '" + path_ + "'";
            return false;
        }
        return true;
    }
    // Reached with an open file only when main() returns before close(), for example when the
    // snapshot cannot be loaded. The partial output is then deleted instead of being renamed.
    ~SerialFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }

private:
    // temp_ is path_ plus ".part", so both lie in the same directory and the rename does not have
    // to cross file systems.
    std::string path_, temp_;
    // Owned by this object; non-null exactly while the temporary file is open.
    std::FILE* file_ = nullptr;
};

// Turns the text of --flash-penalty into a number, with -1 standing for "auto". On failure penalty
// keeps its old value and error is set.
bool parsePenalty(const std::string& text, int& penalty, std::string& error) {
    if (text == "auto") {
        penalty = -1;
        return true;
    }
    try {
        std::size_t used = 0;
        const int v = std::stoi(text, &used);
        // used must reach the end of the text, because stoi stops at the first character it cannot
        // read: "2x" gives 2 with used 1 and is refused. Text with no number, or one too large for
        // int, throws and falls through to the same error.
        if (used == text.size() && v >= 0 && v <= 16) {
            penalty = v;
            return true;
        }
    } catch (...) {
    }
    error = "--flash-penalty: expected 'auto' or a number of cycles from 0 to 16, got '" + text + "'";
    return false;
}

// Prints nothing when the machine has no profiler. Call it after the run, when the counts are
// complete.
void printProfile(emu::Machine& m) {
    emu::Profiler* p = m.profiler();
    if (p == nullptr) return;
    std::vector<std::uint64_t> passes = p->passCycles();
    // In MHz, so cycles / (mhz * 1000) is milliseconds: at 48 MHz, 480,000 cycles are 10 ms. The
    // clock is the one in force when the report is printed.
    const double mhz = m.coreHz() / 1e6;
    std::printf("profile: %s core, core clock %.1f MHz, flash model %s with %u wait states\n", emu::nameOf(m.coreKind()),
                mhz, std::string(emu::nameOf(m.flashModel())).c_str(), m.flashPenalty());
    if (!passes.empty()) {
        // Sorted as a copy, because the list below prints the passes in the order they ran.
        std::vector<std::uint64_t> sorted = passes;
        std::sort(sorted.begin(), sorted.end());
        // With an even count this is the upper of the two middle values: for 4 passes it takes
        // index 2, the third smallest.
        const std::uint64_t median = sorted[sorted.size() / 2];
        std::printf("cycles per pass over %zu passes: median %llu (%.2f ms), min %llu, max %llu\n", passes.size(),
                    static_cast<unsigned long long>(median), median / (mhz * 1000.0),
                    static_cast<unsigned long long>(sorted.front()), static_cast<unsigned long long>(sorted.back()));
        std::printf("per pass:");
        for (std::size_t i = 0; i < passes.size(); ++i)
            std::printf("%s %llu", i % 10 == 0 && i != 0 ? "\n         " : "", static_cast<unsigned long long>(passes[i]));
        std::printf("\n");
    }
    // At least 1, so the percentages below do not divide by zero when no cycles were counted.
    const double total = static_cast<double>(std::max<std::uint64_t>(1, p->total()));
    std::printf("top functions by cycles:\n%14s %6s %14s %6s %9s  function\n", "self", "", "inclusive", "", "calls");
    for (const auto& e : p->top(20))
        std::printf("%14llu %5.1f%% %14llu %5.1f%% %9llu  %s\n", static_cast<unsigned long long>(e.self),
                    100.0 * e.self / total, static_cast<unsigned long long>(e.inclusive), 100.0 * e.inclusive / total,
                    static_cast<unsigned long long>(e.calls), e.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"crossfade-emu: runs the console's firmware (ELF or raw binary) on an emulated LPC11U68"};
    app.set_version_flag("--version", "crossfade-emu 0.1");
    std::string firmware;
    app.add_option("firmware", firmware, "Firmware image: an ELF file or a raw binary loaded at address 0")->required();
    sim::RunOptions run;
    sim::addRunOptions(app, run);
    sim::WindowOptions window;
    window.title = program;
    sim::addWindowOptions(app, window);
    std::uint64_t ms = 0;
    app.add_option("--ms", ms, "Headless: stop after N ms of device time (0: no limit)");
    std::string serialPath;
    app.add_option("--serial", serialPath, "Write what the firmware sends on USART0 to FILE (default: standard output)");
    bool strict = false, lenient = false, profile = false;
    app.add_flag("--strict", strict, "Refuse an image with a wrong vector checksum, as the boot ROM does");
    app.add_flag("--lenient", lenient,
                 "Let accesses to unmodelled peripheral addresses read 0 (logged) instead of stopping the run");
    // Kept as text because "auto" is allowed; parsePenalty() converts it after parsing.
    std::string penalty = "auto";
    app.add_option("--flash-penalty", penalty,
                   "Flash wait states charged by --flash-model: N, or 'auto' for the wait states the firmware sets in "
                   "FLASHCFG (2 at reset and at 48 MHz)")
        ->capture_default_str();
    std::string core = "own";
    app.add_option("--core", core, "CPU core: own (the emulator's interpreter) or unicorn (the Unicorn library)")
        ->capture_default_str()
        ->check(CLI::IsMember({"own", "unicorn"}));
    std::string flashModel = "prefetch";
    app.add_option("--flash-model", flashModel,
                   "How flash wait states are charged: prefetch (after each taken branch into flash) or uncached "
                   "(each 32-bit fetch and data read from flash)")
        ->capture_default_str()
        ->check(CLI::IsMember({"prefetch", "uncached"}));
    // -1 means not given. The range check refuses negative input, so a user cannot enter this
    // value, and the default can be chosen later, once it is known whether there is a window.
    double speed = -1;
    app.add_option("--speed", speed,
                   "Pace to a multiple of real device time (1: as fast as the device; 0: unpaced). Default: 1 in a "
                   "window, 0 headless")
        ->check(CLI::Range(0.0, 1000.0));
    app.add_flag("--profile", profile, "Print cycles per pass and the functions that take the most cycles");
    std::uint64_t trace = 0;
    app.add_option("--trace", trace, "List the first N executed instructions on standard error");
    std::uint64_t passLimit = 10'000;
    app.add_option("--pass-limit", passLimit, "Stop when one pass takes more than MS ms of device time")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    std::string gdbPort;
    app.add_option("--gdb", gdbPort,
                   "Serve a debugger (the GDB remote protocol) on 127.0.0.1:PORT (default 3333; 0: any free port, "
                   "named on standard error). Headless, the run waits for it before the first instruction; in the "
                   "window, one may attach at any pass")
        ->expected(0, 1);
    std::string saveState, loadState;
    // Zero means not given for both. --save-pass refuses 0 by its range check; --save-cycle 0 is
    // accepted by the parser but counts as absent.
    std::uint64_t savePass = 0, saveCycle = 0;
    app.add_option("--save-state", saveState,
                   "Save a snapshot of the whole machine to FILE, after the pass given by --save-pass or at the cycle "
                   "given by --save-cycle");
    app.add_option("--save-pass", savePass, "With --save-state: after pass N of this run (1: the first)")
        ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()));
    app.add_option("--save-cycle", saveCycle,
                   "With --save-state: when the core's cycle count since power-on reaches N (inside a pass)");
    app.add_option("--load-state", loadState,
                   "Start from a snapshot saved by --save-state (the same firmware image); passes count on from it");
    app.footer(
        sim::pressHelp() +
        " Passes are counted at entry of board::endOfPass() (ELF symbols "
        "needed); a raw binary runs headless for --ms.\n\n" +
        sim::controlsHelp() +
        "\nExit status: 0 done, 1 the firmware halted or did something the emulator does not model, 2 bad "
        "arguments or image.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, the version or the error. It returns 0 for help and version; its
        // other codes are folded into 2, the status the footer promises for bad arguments.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    std::string error;
    emu::EmuConsole::Options options;
    // The checks stop at the first failure, so error holds the message of that one.
    if (!parsePenalty(penalty, options.machine.flashPenalty, error) || !sim::finishRunOptions(run, error) ||
        !sim::finishWindowOptions(window, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    if (ms != 0 && !run.recordPath.empty()) {
        std::fprintf(stderr, "%s: --record counts passes: use it with --frames, not --ms\n", program);
        return 2;
    }

    std::uint16_t port = emu::debug::GdbConsole::defaultPort;
    // Counted rather than judged by the text, since --gdb may come without a value. The text is
    // then empty and the default port stays.
    const bool debugger = app.count("--gdb") > 0;
    if (debugger && !gdbPort.empty()) {
        std::size_t used = 0;
        int v = -1;
        try {
            v = std::stoi(gdbPort, &used);
        } catch (...) {
        }
        // v starts at -1, so text that makes stoi throw is refused here too. A number with a tail
        // such as "3333x" fails on used, and 70000 fails on the range.
        if (used != gdbPort.size() || v < 0 || v > 65535) {
            std::fprintf(stderr, "%s: --gdb: expected a TCP port from 0 (any free one) to 65535, got '%s'\n", program,
                         gdbPort.c_str());
            return 2;
        }
        port = static_cast<std::uint16_t>(v);
    }
    const bool saving = !saveState.empty();
    // The first test refuses --save-state without a point to save at, and a point without
    // --save-state; the second refuses both points together. With saving true and only savePass
    // set to 5, both tests are false and the run goes on.
    if (saving != (savePass != 0 || saveCycle != 0) || (savePass != 0 && saveCycle != 0)) {
        std::fprintf(stderr, "%s: --save-state takes one of --save-pass and --save-cycle, and they need it\n", program);
        return 2;
    }
    if ((saving || !loadState.empty()) && ms != 0) {
        std::fprintf(stderr, "%s: snapshots are taken and resumed by passes: use --frames, not --ms\n", program);
        return 2;
    }
    if (debugger && saveCycle != 0) {
        std::fprintf(stderr, "%s: --save-cycle cannot be used with --gdb (use --save-pass)\n", program);
        return 2;
    }
    if (debugger && ms != 0) {
        std::fprintf(stderr, "%s: --gdb runs by passes: use it with --frames, not --ms\n", program);
        return 2;
    }

    const emu::LoadResult loaded = emu::loadFirmware(firmware, {strict});
    // Printed before the image is tested, so warnings appear even when loading failed.
    for (const std::string& w : loaded.warnings) std::fprintf(stderr, "%s: warning: %s\n", program, w.c_str());
    if (!loaded.image) {
        std::fprintf(stderr, "%s: %s\n", program, loaded.error.c_str());
        return 2;
    }

    // Declared before the console, whose serial callback refers to it, so it is destroyed after
    // the console.
    SerialFile serialFile;
    if (!serialPath.empty() && !serialFile.open(serialPath, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    // A time limit implies headless, so --ms never opens a window or looks for a display.
    bool headless = run.headless || ms != 0;
    if (!headless) {
        std::string why;
        if (!sim::displayAvailable(why)) {
            headless = true;
            // Only when --frames was not given; a count from the user is kept. Without a limit the
            // run would have no window to close and might not end.
            if (run.frames == 0) run.frames = fallbackFrames;
            std::fprintf(stderr, "%s: no display (%s); running %llu passes headless\n", program, why.c_str(),
                         static_cast<unsigned long long>(run.frames));
        }
    }
    // In the window the pacing waits between passes; headless, the console paces itself.
    const double pace = speed >= 0 ? speed : (headless ? 0.0 : 1.0);
    // Only one side may pace. With --speed 2 in a window this is 0 and DevicePacing gets the 2;
    // headless, this is 2 and no DevicePacing is made.
    options.speed = headless ? pace : 0.0;
    options.passLimitMs = passLimit;
    options.machine.lenient = lenient;
    options.machine.core = core == "unicorn" ? emu::CoreKind::unicorn : emu::CoreKind::own;
    // Dereferenced without a test because the option accepts only "prefetch" and "uncached". A
    // name added to that list must also be known to flashModelNamed().
    options.machine.flashModel = *emu::flashModelNamed(flashModel);
    if (!emu::coreAvailable(options.machine.core)) {
        std::fprintf(stderr, "%s: --core unicorn: this build has no Unicorn core (the library was not found)\n", program);
        return 2;
    }
    options.machine.profile = profile;
    options.machine.traceInstructions = trace;
    options.machine.traceOut = stderr;
    if (serialPath.empty()) {
        options.machine.serialOut = [](char c) {
            std::fputc(c, stdout);
            // Flushed at each newline, so finished lines show up at once even when standard output
            // is a pipe.
            if (c == '\n') std::fflush(stdout);
        };
    } else {
        options.machine.serialOut = [&serialFile](char c) { serialFile.put(c); };
    }
    options.machine.logOut = [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", program, line.c_str()); };

    emu::EmuConsole console(*loaded.image, options);
    if (!console.machine().setupError().empty()) {
        std::fprintf(stderr, "%s: %s\n", program, console.machine().setupError().c_str());
        return 1;
    }
    // Must come before the first pass and before the wrappers below are built, so that they start
    // from the restored machine.
    if (!loadState.empty() && !emu::debug::loadSnapshot(console.machine(), loadState, error)) {
        std::fprintf(stderr, "%s: --load-state: %s\n", program, error.c_str());
        return 2;
    }
    const bool countsPasses = console.machine().countsPasses();
    // An image without the pass symbol can run only by time: --ms 500 alone is accepted, while
    // --ms 500 with --frames or --press is refused, as is a run without --ms.
    if (!countsPasses && (run.frames != 0 || !run.pressText.empty() || ms == 0)) {
        std::fprintf(stderr,
                     "%s: %s: no symbol %s to count passes of the frame loop by; --frames and --press need an ELF "
                     "image with symbols (a raw image runs with --ms)\n",
                     program, firmware.c_str(), options.machine.passFunction.c_str());
        return 2;
    }

    std::unique_ptr<emu::debug::GdbConsole> gdb;
    // The outermost layer, which the run functions drive. It starts as the plain console, then may
    // become the debugger's layer, then the snapshot layer around either.
    sim::Console* driven = &console;
    if (debugger) {
        const auto note = [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", program, line.c_str()); };
        gdb = std::make_unique<emu::debug::GdbConsole>(console, emu::debug::GdbConsole::Options{port, headless, note});
        if (!gdb->listen(error)) {
            std::fprintf(stderr, "%s: --gdb: %s\n", program, error.c_str());
            return 1;
        }
        // Asks the listener for its port instead of using the requested one, since port 0 lets the
        // system choose.
        if (!headless) note("a debugger may attach on 127.0.0.1:" + std::to_string(gdb->port()));
        driven = gdb.get();
    }
    std::unique_ptr<emu::debug::SnapshotConsole> snapshot;
    if (saving) {
        // Takes driven to run passes through, so a debugger underneath keeps working, and console
        // for the machine itself.
        snapshot = std::make_unique<emu::debug::SnapshotConsole>(
            *driven, console, emu::debug::SnapshotConsole::Options{saveState, savePass, saveCycle});
        driven = snapshot.get();
    }

    int status = 0;
    if (!headless) {
        emu::DevicePacing pacing(console, pace);
        // A null pacing means the window runs unpaced, which is what --speed 0 asks for.
        status = sim::runWindow(*driven, run, window, pace > 0 ? &pacing : nullptr, program);
    } else if (ms == 0) {
        status = sim::runHeadlessRecorded(*driven, run, program);
    } else {
        // Passes until the time limit; the panel is dumped after each pass and at the limit.
        const bool progress = isatty(fileno(stderr)) != 0;
        // Drives console directly, not driven: --gdb and the snapshot options were refused
        // together with --ms, so no wrapper exists here. With --frames 5 and --ms 100 the run ends
        // at whichever comes first; with no --frames, at the time limit or a halt.
        for (std::uint64_t pass = 1; run.frames == 0 || pass <= run.frames; ++pass) {
            // Without pass counting, one call runs to the time limit, so the loop body executes
            // once. Its result is mapped to the same outcomes so that the code below serves both
            // cases.
            const auto outcome = countsPasses ? console.runPassUntil(run.press.at(pass), ms)
                                              : (console.runUntilMs(ms, {}) ? emu::EmuConsole::Outcome::timeUp
                                                                            : emu::EmuConsole::Outcome::stopped);
            if (outcome == emu::EmuConsole::Outcome::stopped) {
                std::fprintf(stderr, "%s: the console halted in pass %llu\n", program, static_cast<unsigned long long>(pass));
                status = 1;
                break;
            }
            if (!run.dumpDir.empty()) {
                const auto& panel = console.lcd().panel();
                if (!sim::writePng(sim::dumpPath(run.dumpDir, pass), panel.data(), model::LcdController::width,
                                   model::LcdController::height, error)) {
                    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                    status = 1;
                    break;
                }
            }
            if (progress)
                std::fprintf(stderr, "\r%s: %llu ms of %llu", program,
                             static_cast<unsigned long long>(console.machine().timeNs() / 1'000'000),
                             static_cast<unsigned long long>(ms));
            // Tested last, so the pass cut short by the limit still gets its dump and progress
            // line.
            if (outcome == emu::EmuConsole::Outcome::timeUp) break;
        }
        if (progress) std::fputc('\n', stderr);
    }

    // Serial text without a final newline may still be buffered; flushing puts it out before the
    // closing messages on standard error.
    std::fflush(stdout);
    if (console.stopped()) std::fprintf(stderr, "%s: %s\n", program, console.stopMessage().c_str());
    if (gdb && gdb->stopped()) std::fprintf(stderr, "%s: %s\n", program, gdb->stopMessage().c_str());
    if (snapshot && !snapshot->error().empty()) std::fprintf(stderr, "%s: %s\n", program, snapshot->error().c_str());
    // The run may have gone well and still ended too early, for example --save-pass 10 with
    // --frames 5. That counts as a failure, but a status already set by the run is kept.
    if (snapshot && snapshot->error().empty() && !snapshot->saved()) {
        std::fprintf(stderr, "%s: --save-state: the run ended before the snapshot's pass or cycle; nothing saved\n", program);
        status = status == 0 ? 1 : status;
    }
    const std::string bus = console.machine().lcdBus().report();
    for (std::size_t at = 0; at < bus.size();) {
        const std::size_t end = bus.find('\n', at);
        std::fprintf(stderr, "%s: %s\n", program, bus.substr(at, end - at).c_str());
        at = end + 1;
    }
    if (profile) printProfile(console.machine());
    // Closed even after a halt, so the serial output up to that point is kept under its final
    // name. A failure here changes the status only if it was still 0.
    if (!serialFile.close(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        status = status == 0 ? 1 : status;
    }
    return status;
}
