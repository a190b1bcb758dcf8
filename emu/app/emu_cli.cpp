/*
 * Turns the command line into an EmuArguments and refuses combinations that cannot work together
 * before the run starts. Option checks test single values during parsing; the code after the parse
 * tests what depends on several options, on output paths or on whether an option was given at all.
 * The last stage collects every file the run reads or writes in one list, so that an output cannot
 * overwrite the firmware or another output. Each refusal prints one message and returns 2.
 */
#include "emu_cli.hpp"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "sim/command_line.hpp"
#include "sim/window/front_end.hpp"
#include "sim/message.hpp"
#include "sim/option_checks.hpp"
#include "sim/window/key_map.hpp"
#include "files/output_file.hpp"
#include "emu/profile/profile_files.hpp"
#include "files/same_file.hpp"

namespace emu {
namespace {

constexpr const char* program = "crossfade-emu";

// Accepts auto, stored as -1, or a whole number from 0 to 16. On other text it fills error,
// returns false and leaves penalty as it was.
bool parsePenalty(const std::string& text, int& penalty, std::string& error) {
    if (text == "auto") {
        penalty = -1;
        return true;
    }
    std::uint64_t v = 0;
    if (sim::parseWholeNumber(text, 16, v)) {
        penalty = static_cast<int>(v);
        return true;
    }
    error = "--flash-penalty: expected 'auto' or a number of cycles from 0 to 16, got '" + text + "'";
    return false;
}

// Whether the command line gives option an empty value, as "--gdb=" or
// "--gdb ''": the parser takes either as the option without a value.
bool emptyValueGiven(int argc, const char* const* argv, std::string_view option) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows a bare -- is positional, so an option's name there does not count.
        if (arg == "--") break;
        // One character longer than the option and ending in = means that nothing follows the
        // sign: --gdb= has 6 characters against 5.
        if (arg.size() == option.size() + 1 && arg.substr(0, option.size()) == option && arg.back() == '=') return true;
        if (arg == option && i + 1 < argc && argv[i + 1][0] == '\0') return true;
    }
    return false;
}

}  // namespace

// Most options store straight into a, so a may be partly filled when the result is not -1; use it
// only after -1.
int parseArguments(int argc, const char* const* argv, EmuArguments& a) {
    cmdline::App app{"crossfade-emu: runs the console's firmware (ELF or raw binary) on an emulated LPC11U68"};
    app.versionFlag("--version", "crossfade-emu 0.1");
    app.option("firmware", a.firmware, "Firmware image: an ELF file or a raw binary loaded at address 0")
        .required()
        .check(sim::fileName());
    // The options shared with other front ends are gathered here and moved into a once parsing has
    // succeeded.
    sim::FrontEndOptions front;
    front.window.title = program;
    sim::addFrontEndOptions(app, front);
    // 0 is also the default, so --ms 0 is the same as leaving the option out. The upper bound
    // keeps the later conversion to nanoseconds at 10^15 or less, well inside 64 bits.
    app.option("--ms", a.ms, "Headless: stop after N ms of device time (0: no limit)")
        .check(sim::wholeNumber(0, 1'000'000'000));
    app.option("--serial", a.serialPath, "Write what the firmware sends on USART0 to FILE (default: standard output)")
        .check(sim::fileName());
    app.flag("--strict", a.strict, "Refuse an image with a wrong vector checksum, as the boot ROM does");
    app.flag("--lenient", a.lenient,
             "Let accesses to unmodelled peripheral addresses read 0 (logged) instead of stopping the run");
    // Kept as text because the option takes a word or a number; parsePenalty converts it after the
    // parse.
    std::string penalty = "auto";
    app.option("--flash-penalty", penalty,
               "Flash wait states charged by --flash-model: N, or 'auto' for the wait states the firmware sets in "
               "FLASHCFG (2 at reset and at 48 MHz)")
        .showDefault();
    app.option("--core", a.core, "CPU core: own (the emulator's interpreter) or unicorn (the Unicorn library)")
        .showDefault()
        .check(cmdline::member({"own", "unicorn"}));
    app.flag("--no-native", a.noNative,
             "The own core without its translation of blocks into host code (the same cycles, slower); the "
             "translation is built only on x86-64 Linux");
    app.option("--flash-model", a.flashModel,
               "How flash wait states are charged: prefetch (after each taken branch into flash) or uncached "
               "(each 32-bit fetch and data read from flash)")
        .showDefault()
        .check(cmdline::member({"prefetch", "uncached"}));
    // The check lets no negative number through, so the initial -1 still means "not given" after
    // the parse, and the default can then depend on window or headless.
    app.option("--speed", a.speed,
               "Pace to a multiple of real device time (1: as fast as the device; 0: unpaced). Default: 1 in a "
               "window, 0 headless")
        .check(sim::zeroOrRealNumber(0.01, 1000.0));
    app.flag("--profile", a.profile, "Print cycles per pass and the functions that take the most cycles");
    app.option("--profile-out", a.profileDir,
               "Profile the run and write DIR/stacks.folded (folded stacks), DIR/flame.svg (a flame graph), "
               "DIR/passes.svg (cycles per pass) and DIR/listing.txt (the hottest functions by instruction); DIR "
               "is made if missing")
        .check(sim::fileName());
    app.option("--trace", a.trace, "List the first N executed instructions on standard error")
        .check(sim::wholeNumber(0, 1'000'000'000));
    app.option("--pass-limit", a.passLimit, "Stop when one pass takes more than MS ms of device time")
        .showDefault()
        .check(sim::wholeNumber(1, 1'000'000));
    app.option("--wall-limit", a.wallLimit,
               "Stop (exit 1) after SECONDS of host time spent emulating, whatever --frames or --ms ask for "
               "(pacing waits not counted; 0: no limit). Headless runs default to 600; the window has none "
               "unless given")
        .showDefault()
        .check(sim::wholeNumber(0, 1'000'000));
    // Kept as text so that a bare --gdb, which takes no value, leaves it empty and the default
    // port stands.
    std::string gdbPort;
    app.option("--gdb", gdbPort,
               "Serve a debugger (the GDB remote protocol) on 127.0.0.1:PORT (default 3333; 0: any free port, "
               "named on standard error). Headless, the run waits for it before the first instruction; in the "
               "window, one may attach at any pass")
        .expected(0, 1);
    app.option("--save-state", a.saveState,
               "Save a snapshot of the whole machine to FILE, after the pass given by --save-pass or at the cycle "
               "given by --save-cycle")
        .check(sim::fileName());
    app.option("--save-pass", a.savePass, "With --save-state: after pass N of this run (1: the first)")
        .check(sim::wholeNumber(1, 1'000'000'000'000));
    // A cycle of 0 reads the same as the option left out in the checks below, so the smallest
    // cycle that can be asked for is 1.
    app.option("--save-cycle", a.saveCycle,
               "With --save-state: when the core's cycle count since power-on reaches N (inside a pass)")
        .check(sim::wholeNumber(0, std::numeric_limits<std::uint64_t>::max()));
    app.option("--load-state", a.loadState,
               "Start from a snapshot saved by --save-state (the same firmware image); passes count on from it")
        .check(sim::fileName());
    app.option("--slot", a.slot,
               "Snapshot file of the window's F2 (save) and F4 (load) keys. Default: the image's name with "
               ".snap, in the working directory")
        .check(sim::fileName());
    app.footer(
        sim::pressHelp() +
        " Passes are counted at entry of crossfade_pass_end (ELF symbols "
        "needed); a raw binary runs headless for --ms.\n\n" +
        sim::controlsHelp(true) +
        "\n" +
        sim::exitStatusHelp("the run failed (the firmware halted or did something the emulator does not model, or a "
                            "file could not be written)",
                            "bad arguments or image"));

    // A status here means the program should end now, for example after the help text or a parse
    // error; without one the run goes on.
    if (const auto status = sim::parseFrontEnd(app, argc, argv, front, program)) return *status;
    // The moves must come after the parse, which writes into front; nothing below reads front
    // again.
    a.run = std::move(front.run);
    a.window = std::move(front.window);
    std::string error;
    if (!parsePenalty(penalty, a.flashPenalty, error)) {
        sim::say(program, error);
        return 2;
    }
    // Tested now so that a path that cannot be written ends the program here and not after a long
    // run.
    if (!a.serialPath.empty() && !files::checkOutput(a.serialPath, error)) {
        sim::say(program, "--serial: " + error);
        return 2;
    }
    if (a.ms != 0 && !a.run.recordPath.empty()) {
        sim::say(program, "--record counts passes: use it with --frames, not --ms");
        return 2;
    }

    // The value alone cannot tell: --wall-limit 600 equals the default, yet in the window it has
    // to count as a limit.
    a.wallLimitGiven = app.count("--wall-limit") > 0;
    a.debugger = app.count("--gdb") > 0;
    // A bare --gdb skips this block and keeps port 3333. An explicitly empty value leaves gdbPort
    // empty too, so argv is searched for it and the empty text goes through the number check.
    if (a.debugger && (!gdbPort.empty() || emptyValueGiven(argc, argv, "--gdb"))) {
        std::uint64_t v = 0;
        if (!sim::parseWholeNumber(gdbPort, 65535, v)) {
            sim::say(program, "--gdb: expected a TCP port from 0 (any free one) to 65535, got '" + gdbPort + "'");
            return 2;
        }
        // The check above caps v at 65535, so the cast loses nothing.
        a.gdbPort = static_cast<std::uint16_t>(v);
    }
    const bool saving = !a.saveState.empty();
    // The first half requires a file and a moment to come together: --save-pass 5 without
    // --save-state gives false != true and is refused. The second half refuses both moments at
    // once.
    if (saving != (a.savePass != 0 || a.saveCycle != 0) || (a.savePass != 0 && a.saveCycle != 0)) {
        sim::say(program, "--save-state takes one of --save-pass and --save-cycle, and they need it");
        return 2;
    }
    if ((saving || !a.loadState.empty()) && a.ms != 0) {
        sim::say(program, "snapshots are taken and resumed by passes: use --frames, not --ms");
        return 2;
    }
    // Under the debugger a snapshot can be asked for only at the end of a pass, not at a cycle
    // inside one.
    if (a.debugger && a.saveCycle != 0) {
        sim::say(program, "--save-cycle cannot be used with --gdb (use --save-pass)");
        return 2;
    }
    if (a.debugger && a.ms != 0) {
        sim::say(program, "--gdb runs by passes: use it with --frames, not --ms");
        return 2;
    }
    if (saving && !files::checkOutput(a.saveState, error)) {
        sim::say(program, "--save-state: " + error);
        return 2;
    }
    if (!a.profileDir.empty() && !sim::directoryUsable(a.profileDir, error)) {
        std::fprintf(stderr, "%s: --profile-out: cannot make directory '%s' (%s)\n", program, a.profileDir.c_str(),
                     error.c_str());
        return 2;
    }
    // The flag in each entry is true for a file the run writes and false for one it only reads.
    // what names the option in messages and is also the key by which an entry is removed below.
    std::vector<files::NamedFile> named = sim::frontEndFiles(a.run, a.window);
    named.push_back({"the firmware image", a.firmware, false});
    if (!a.loadState.empty()) named.push_back({"--load-state", a.loadState, false});
    if (!a.serialPath.empty()) named.push_back({"--serial", a.serialPath, true});
    if (saving) named.push_back({"--save-state", a.saveState, true});
    // The directory itself is no file to compare, so each file the profile writes in it is listed;
    // a --serial path that names one of them is then refused.
    if (!a.profileDir.empty())
        for (const std::string_view name : profileFileNames)
            named.push_back({"--profile-out", (std::filesystem::path(a.profileDir) / name).string(), true});
    if (!files::checkDistinct(named, error)) {
        sim::say(program, error);
        return 2;
    }
    if (a.slot.empty()) {
        // For build/demo.elf this gives demo.snap: filename() drops the directory, which puts the
        // slot in the working directory.
        a.slot = std::filesystem::path(a.firmware).filename().replace_extension(".snap").string();
        // Never the image itself (an image named NAME.snap, run where it is).
        if (!files::checkDistinct({{"", a.firmware, false}, {"", a.slot, true}}, error)) a.slot = a.firmware + ".snap";
    } else {
        // The slot may be the snapshot loaded at the start: that is read
        // whole before a key can write the slot.
        std::erase_if(named, [](const files::NamedFile& f) { return f.what == "--load-state"; });
        // The list was already checked with --load-state in it, so removing that entry gives up
        // only its comparison with the slot.
        named.push_back({"--slot", a.slot, true});
        if (!files::checkDistinct(named, error)) {
            sim::say(program, error);
            return 2;
        }
    }

    return -1;
}

}  // namespace emu
