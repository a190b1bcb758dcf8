// emu_bench: what a frame of the demo costs on the device, by the emulator's
// cycle model, and how fast the emulator runs it on this machine.
//
// Device cycles are emulated, not timed, so they are the same on every
// machine: the median frame after the first (which includes start-up) at the
// firmware's clock, for the chip's row path and the portable row loop (both
// in the same image; its options choose) under each flash model, and without
// wait states; the row loop's cycles per pixel; and where a frame's cycles
// go, by the symbol-based profiler. docs/figures.md quotes them
// (--no-speed prints them alone).
//
// Speed is timed on the wall clock, so it depends on the machine and on what
// else runs on it: device time emulated per wall second on each core, the
// cores taking turns run by run, and the own core's speed over the Unicorn
// core's and over its own without blocks, pair by pair, and with its blocks
// translated into host code over it and over Unicorn. Each figure is
// printed once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/command_line.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/core/own/own_cpu.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/machine/flash_model.hpp"
#include "emu/image/image_patch.hpp"
#include "files/standard_streams.hpp"

namespace {

std::uint64_t median(std::vector<std::uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The collector's cycles and calls. Code in RAM reaches it through the
// linker's long-branch stub, which a profile names by the mangled symbol and
// which is then the call that holds the collection.
struct Collections {
    std::uint64_t cycles = 0, calls = 0;
};
Collections collectionsOf(const emu::Profiler& p) {
    const std::uint64_t direct = p.inclusiveOf("gc::collect("), viaStub = p.inclusiveOf("___ZN2gc7collectEv");
    if (viaStub > direct) return {viaStub, p.callsOf("___ZN2gc7collectEv")};
    return {direct, p.callsOf("gc::collect(")};
}

// The first pass (start-up), then frames passes with the profiler counting
// from the end of the first; null on a stop, with its message in error.
std::unique_ptr<emu::EmuConsole> profiledRun(const emu::FirmwareImage& image, emu::EmuConsole::Options options,
                                             std::uint64_t frames, std::string& error) {
    options.machine.profile = true;
    auto console = std::make_unique<emu::EmuConsole>(image, options);
    if (!console->runPass({})) {
        error = console->stopMessage();
        return nullptr;
    }
    console->machine().profiler()->restart(console->machine().cycles());
    for (std::uint64_t i = 0; i < frames; ++i) {
        if (!console->runPass({})) {
            error = console->stopMessage();
            return nullptr;
        }
    }
    return console;
}

// One row path under one flash model: the median frame and, per frame on
// average, where its cycles go.
struct PathProfile {
    std::uint64_t medianCycles = 0;
    std::uint32_t hz = 0, waitStates = 0;
    double palette = 0, rowLoop = 0, rowSetUp = 0, status = 0, collections = 0, rest = 0, total = 0;
    std::uint64_t collectionCalls = 0;
};

constexpr double framePixels = 220.0 * 176.0;

bool profilePath(const emu::FirmwareImage& built, emu::FlashModel model, bool portableRows, std::uint64_t frames,
                 PathProfile& out, std::string& error) {
    emu::FirmwareImage image = built;
    if (!emu::patchWord(image, emu::imageOptions::symbol, emu::imageOptions::portableRows, portableRows ? 1u : 0u)) {
        error = image.path + ": no " + emu::imageOptions::symbol + " in the image (not the chip board's firmware?)";
        return false;
    }
    emu::EmuConsole::Options options;
    options.machine.flashModel = model;
    const auto run = profiledRun(image, options, frames, error);
    if (!run) return false;
    const emu::EmuConsole& console = *run;
    const emu::Profiler& p = *run->machine().profiler();
    const auto perFrame = [&](std::uint64_t cycles) { return static_cast<double>(cycles) / static_cast<double>(frames); };
    out.medianCycles = median(p.passCycles());
    out.hz = console.machine().coreHz();
    out.waitStates = console.machine().flashPenalty();
    out.total = perFrame(p.total());
    out.palette = perFrame(p.inclusiveOf("crossfade::buildPalette(") + p.inclusiveOf("crossfadeShiftPalette"));
    const double setUp = perFrame(p.inclusiveOf("crossfade::frameParams("));
    if (portableRows) {
        // The portable loop is inlined into draw: its rows, set-up included.
        out.rowLoop = perFrame(p.inclusiveOf("crossfade::draw(")) - perFrame(p.inclusiveOf("crossfade::buildPalette(")) - setUp;
        out.rowSetUp = setUp;
    } else {
        out.rowLoop = perFrame(p.inclusiveOf("crossfadeRowPixels"));
        out.rowSetUp = setUp + perFrame(p.inclusiveOf("crossfadeSendRows") + p.inclusiveOf("crossfadeRowAddress"));
    }
    out.status = perFrame(p.inclusiveOf("ScreenMode::println("));
    const Collections c = collectionsOf(p);
    out.collections = perFrame(c.cycles);
    out.collectionCalls = c.calls;
    out.rest = out.total - out.palette - out.rowLoop - out.rowSetUp - out.status - out.collections;
    return true;
}

// The median cycles of frames passes after the first, without profiling.
bool medianFrame(const emu::FirmwareImage& image, emu::EmuConsole::Options options, std::uint64_t frames,
                 std::uint64_t& cycles, std::string& error) {
    emu::EmuConsole console(image, options);
    std::vector<std::uint64_t> perFrame;
    for (std::uint64_t i = 0; i <= frames; ++i) {
        const std::uint64_t before = console.machine().cycles();
        if (!console.runPass({})) {
            error = console.stopMessage();
            return false;
        }
        if (i > 0) perFrame.push_back(console.machine().cycles() - before);
    }
    cycles = median(perFrame);
    return true;
}

// Both row paths under both flash models, side by side, and the chip's path
// without wait states.
bool compareRowPaths(const emu::FirmwareImage& image, std::uint64_t frames, std::string& error) {
    constexpr emu::FlashModel models[] = {emu::FlashModel::prefetch, emu::FlashModel::uncached};
    PathProfile chip[2], portable[2];
    for (std::size_t m = 0; m < 2; ++m) {
        std::fprintf(stderr, "emu_bench: row paths under the %s flash model (%llu frames each)...\n",
                     std::string(emu::nameOf(models[m])).c_str(), static_cast<unsigned long long>(frames));
        if (!profilePath(image, models[m], false, frames, chip[m], error) ||
            !profilePath(image, models[m], true, frames, portable[m], error))
            return false;
    }
    emu::EmuConsole::Options noWaits;
    noWaits.machine.flashPenalty = 0;
    std::uint64_t noWaitCycles = 0;
    if (!medianFrame(image, noWaits, frames, noWaitCycles, error)) return false;

    const double kHz = chip[0].hz / 1000.0;
    const auto cyclesAndMs = [&](std::uint64_t cycles) {
        char text[48];
        std::snprintf(text, sizeof text, "%8llu cycles %6.2f ms", static_cast<unsigned long long>(cycles),
                      static_cast<double>(cycles) / kHz);
        return std::string(text);
    };
    std::printf("device cycles per frame (emulated, so the same on every machine): the median of %llu frames after\n"
                "the first, at %.0f MHz with the %u wait states FLASHCFG sets:\n",
                static_cast<unsigned long long>(frames), chip[0].hz / 1e6, chip[0].waitStates);
    std::printf("  %-15s %-26s   %-26s   %s\n", "flash model", "chip row path (RAM)", "portable row loop",
                "chip path faster by");
    for (std::size_t m = 0; m < 2; ++m) {
        std::printf("  %-15s %-26s   %-26s   %.2fx\n", std::string(emu::nameOf(models[m])).c_str(),
                    cyclesAndMs(chip[m].medianCycles).c_str(), cyclesAndMs(portable[m].medianCycles).c_str(),
                    static_cast<double>(portable[m].medianCycles) / static_cast<double>(chip[m].medianCycles));
    }
    std::printf("  %-15s %-26s   (the chip row path, as with --flash-penalty 0)\n", "no wait states",
                cyclesAndMs(noWaitCycles).c_str());

    std::printf("the row loop, cycles per pixel (its cycles over the %.0f pixels, bus writes included; portable:\n"
                "its rows with their set-up):\n",
                framePixels);
    for (std::size_t m = 0; m < 2; ++m) {
        std::printf("  %-15s %5.2f chip row path   %5.2f portable row loop\n", std::string(emu::nameOf(models[m])).c_str(),
                    chip[m].rowLoop / framePixels, portable[m].rowLoop / framePixels);
    }
    // Under the uncached model a data read from flash waits too, and the row
    // loop reads one texel of the picture (in flash) for each pixel.
    std::printf("the chip row path, uncached over prefetch: %lld cycles a frame; the picture's texel reads from flash\n"
                "account for %.0f of them (%.0f pixels x %u wait states)\n",
                static_cast<long long>(chip[1].medianCycles) - static_cast<long long>(chip[0].medianCycles),
                framePixels * chip[1].waitStates, framePixels, chip[1].waitStates);

    std::printf("where a frame's cycles go (the mean over the %llu frames, by the symbol table):\n",
                static_cast<unsigned long long>(frames));
    std::printf("  %-46s %14s %14s %14s %14s\n", "", "prefetch chip", "prefetch port.", "uncached chip", "uncached port.");
    const auto line = [&](const char* what, double PathProfile::*field) {
        std::printf("  %-46s %14.0f %14.0f %14.0f %14.0f\n", what, chip[0].*field, portable[0].*field, chip[1].*field,
                    portable[1].*field);
    };
    line("palette (and its shifted copy)", &PathProfile::palette);
    line("row loop", &PathProfile::rowLoop);
    line("frame and row set-up, address writes", &PathProfile::rowSetUp);
    line("status text", &PathProfile::status);
    char gcLine[64];
    std::snprintf(gcLine, sizeof gcLine, "collections (%llu in %llu frames)",
                  static_cast<unsigned long long>(chip[0].collectionCalls), static_cast<unsigned long long>(frames));
    line(gcLine, &PathProfile::collections);
    line("the rest (strings, allocation, buttons, clock)", &PathProfile::rest);
    line("all", &PathProfile::total);
    return true;
}

// --- Speed on this machine ---------------------------------------------------

// Device time over wall time for frames passes after the first on one core,
// with cycle counting and the LCD on and no profiling; and the median
// cycles of those frames, which the two cores must agree on.
struct CoreRun {
    double realTime = 0;
    std::uint64_t medianCycles = 0;
};

// A core to time: its kind, and for the own core whether it runs blocks
// and translates them into host code.
struct CoreChoice {
    emu::CoreKind kind;
    bool blocks = true;
    bool native = false;
    std::string name() const {
        if (kind != emu::CoreKind::own) return emu::nameOf(kind);
        return std::string(emu::nameOf(kind)) + (!blocks ? " (no blocks)" : native ? " (native)" : "");
    }
};

bool coreRun(const emu::FirmwareImage& image, CoreChoice core, std::uint64_t frames, CoreRun& out, std::string& error) {
    emu::EmuConsole::Options options;
    options.machine.core = core.kind;
    options.machine.ownBlocks = core.blocks;
    options.machine.ownNative = core.native;
    emu::EmuConsole console(image, options);
    if (!console.runPass({})) {
        error = console.stopMessage();
        return false;
    }
    std::vector<std::uint64_t> perFrame;
    perFrame.reserve(frames);
    const std::uint64_t t0 = console.machine().timeNs();
    const auto w0 = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::uint64_t before = console.machine().cycles();
        if (!console.runPass({})) {
            error = console.stopMessage();
            return false;
        }
        perFrame.push_back(console.machine().cycles() - before);
    }
    const double wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - w0).count();
    out.realTime = static_cast<double>(console.machine().timeNs() - t0) / wallNs;
    out.medianCycles = median(perFrame);
    return true;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each core's speed, the own core's over the Unicorn core's and over its
// own without blocks, from runs that take turns so that a busy spell of a
// shared machine falls on all of them.
bool compareCores(const emu::FirmwareImage& image, std::uint64_t frames, int runs, std::string& error) {
    // The own core interpreting its blocks, without them, with them
    // translated (where that is built), and Unicorn.
    std::vector<CoreChoice> kinds = {{emu::CoreKind::own, true}, {emu::CoreKind::own, false}};
    const bool native = emu::OwnCpu::nativeBuilt;
    if (native) kinds.push_back({emu::CoreKind::own, true, true});
    const bool unicorn = emu::coreAvailable(emu::CoreKind::unicorn);
    if (unicorn) kinds.push_back({emu::CoreKind::unicorn});
    const std::size_t nativeAt = 2, unicornAt = native ? 3 : 2;
    std::printf("\nspeed on this machine (wall clock: it depends on the machine and its load; the cycles above do not):\n"
                "  x real time: device time emulated per wall second, over %llu frames after the first, with cycle\n"
                "  counting and the LCD on and no profiling; the median of %d runs a core%s\n",
                static_cast<unsigned long long>(frames), runs,
                unicorn ? ", the cores taking turns run by run" : " (this build has no Unicorn core)");
    std::vector<std::vector<CoreRun>> rs(kinds.size());
    std::vector<double> overUnicorn, overNoBlocks, nativeOverOwn, nativeOverNoBlocks, nativeOverUnicorn;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            CoreRun r;
            if (!coreRun(image, kinds[k], frames, r, error)) return false;
            rs[k].push_back(r);
        }
        overNoBlocks.push_back(rs[0].back().realTime / rs[1].back().realTime);
        if (unicorn) overUnicorn.push_back(rs[0].back().realTime / rs[unicornAt].back().realTime);
        if (native) nativeOverOwn.push_back(rs[nativeAt].back().realTime / rs[0].back().realTime);
        if (native) nativeOverNoBlocks.push_back(rs[nativeAt].back().realTime / rs[1].back().realTime);
        if (native && unicorn) nativeOverUnicorn.push_back(rs[nativeAt].back().realTime / rs[unicornAt].back().realTime);
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::vector<double> speeds;
        for (const CoreRun& r : rs[k]) speeds.push_back(r.realTime);
        std::sort(speeds.begin(), speeds.end());
        std::printf("  %-18s %6.2fx real time (runs %.2fx to %.2fx)\n", kinds[k].name().c_str(), medianOf(speeds),
                    speeds.front(), speeds.back());
    }
    const auto ratio = [&](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("  %s: %.2fx the speed (median of the %zu pairs of runs; pairs %.2fx to %.2fx)\n", what, medianOf(v),
                    v.size(), v.front(), v.back());
    };
    ratio("own core / own core without blocks", overNoBlocks);
    if (unicorn) ratio("own core / Unicorn core", overUnicorn);
    if (native) ratio("own core native / own core", nativeOverOwn);
    if (native) ratio("own core native / own core without blocks", nativeOverNoBlocks);
    if (native && unicorn) ratio("own core native / Unicorn core", nativeOverUnicorn);
    // All of them run the same cycle model: a difference is a fault of one.
    bool same = true;
    for (std::size_t k = 1; k < kinds.size(); ++k) same = same && rs[k].front().medianCycles == rs[0].front().medianCycles;
    if (same) {
        std::printf("  cycles per frame: the same on every core\n");
    } else {
        for (std::size_t k = 0; k < kinds.size(); ++k)
            std::printf("  cycles per frame differ: %s %llu\n", kinds[k].name().c_str(),
                        static_cast<unsigned long long>(rs[k].front().medianCycles));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{"emu_bench: device cycles per frame of the demo firmware, where they go, and the emulator's speed"};
    std::string firmware = CROSSFADE_FIRMWARE_ELF;
    app.option("firmware", firmware, "Firmware ELF (default: the one this build makes)").showDefault();
    std::uint64_t frames = 100;
    app.option("--frames", frames, "Frames to measure, after the first").showDefault().check(cmdline::range(1, 100000));
    int runs = 3;
    app.option("--runs", runs, "Speed runs a core (the median is printed)").showDefault().check(cmdline::range(1, 100));
    bool noSpeed = false;
    app.flag("--no-speed", noSpeed, "Device cycles only: no speed runs (their figures depend on the machine)");
    if (const auto status = sim::parseCommandLine(app, argc, argv, "emu_bench")) return *status;
    if (firmware.empty()) {
        std::fprintf(stderr, "emu_bench: no firmware image (this build has no cross compiler); name one\n");
        return 2;
    }
    const emu::LoadResult loaded = emu::loadFirmware(firmware, {});
    if (!loaded.image) {
        std::fprintf(stderr, "emu_bench: %s\n", loaded.error.c_str());
        return 2;
    }
    const emu::FirmwareImage& image = *loaded.image;
    std::string error;

    std::printf("firmware: %s\n", firmware.c_str());
    if (!compareRowPaths(image, frames, error)) {
        std::fprintf(stderr, "emu_bench: %s\n", error.c_str());
        return 1;
    }
    if (noSpeed) return files::standardStreamsWritten("emu_bench") ? 0 : 1;
    std::fprintf(stderr, "emu_bench: speed runs (%d a core)...\n", runs);
    if (!compareCores(image, frames, runs, error)) {
        std::fprintf(stderr, "emu_bench: the firmware stopped: %s\n", error.c_str());
        return 1;
    }
    return files::standardStreamsWritten("emu_bench") ? 0 : 1;
}
