// emu_bench: what a frame of the demo costs on the device, by the emulator's
// cycle model, and how fast the emulator runs it.
//
// Prints the cycles and milliseconds per frame at the firmware's clock
// (median over the measured frames, after the first frame, which includes
// start-up), with the flash penalty in force; where those cycles go (palette,
// rows, status text, collections), from the symbol-based profiler; the same
// median without the flash penalty; and the emulator's speed as a multiple
// of real time, with cycle counting and the LCD on and no profiling.
//
// Then the chip's own row path against the portable row loop, both in the
// same image (its options choose), under each flash model: cycles and ms per
// frame, cycles per pixel of the row loop, and where a frame's cycles go.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.hpp"
#include "emu_console.hpp"
#include "firmware_image.hpp"
#include "flash_model.hpp"
#include "image_patch.hpp"
#include "standard_streams.hpp"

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

struct Profiled {
    std::uint64_t medianCycles = 0;
    std::uint32_t hz = 0;
    std::uint32_t penalty = 0;
    std::uint64_t frames = 0;
    std::uint64_t total = 0;
    std::uint64_t palette = 0, frameSetUp = 0, draw = 0, status = 0, collections = 0, collectionCalls = 0, update = 0;
};

bool profiled(const emu::FirmwareImage& image, int flashPenalty, std::uint64_t frames, Profiled& out, std::string& error) {
    emu::EmuConsole::Options options;
    options.machine.flashPenalty = flashPenalty;
    const auto run = profiledRun(image, options, frames, error);
    if (!run) return false;
    const emu::EmuConsole& console = *run;
    const emu::Profiler& p = *run->machine().profiler();
    out.medianCycles = median(p.passCycles());
    out.hz = console.machine().coreHz();
    out.penalty = console.machine().flashPenalty();
    out.frames = frames;
    out.total = p.total();
    out.palette = p.inclusiveOf("crossfade::buildPalette(");
    out.frameSetUp = p.inclusiveOf("crossfade::frameParams(");
    out.draw = p.inclusiveOf("crossfade::draw(");
    out.status = p.inclusiveOf("ScreenMode::println(");
    const Collections c = collectionsOf(p);
    out.collections = c.cycles;
    out.collectionCalls = c.calls;
    out.update = p.inclusiveOf("Main::update(");
    return true;
}

// Device time over wall time for frames passes after the first.
bool speed(const emu::FirmwareImage& image, std::uint64_t frames, double& factor, double& wallMs, std::string& error) {
    emu::EmuConsole console(image, {});
    if (!console.runPass({})) {
        error = console.stopMessage();
        return false;
    }
    const std::uint64_t t0 = console.machine().timeNs();
    const auto w0 = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < frames; ++i) {
        if (!console.runPass({})) {
            error = console.stopMessage();
            return false;
        }
    }
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - w0).count();
    factor = static_cast<double>(console.machine().timeNs() - t0) / wall;
    wallMs = wall / 1e6;
    return true;
}

// One row path under one flash model: the median frame and, per frame on
// average, where its cycles go.
struct PathProfile {
    std::uint64_t medianCycles = 0;
    std::uint32_t hz = 0;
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

// Both row paths under both flash models, side by side.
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
    const double kHz = chip[0].hz / 1000.0;
    std::printf("\nrow paths (median of %llu frames at %.0f MHz; cycles per pixel: the row loop's over 220 x 176 pixels; "
                "portable: its rows with their set-up):\n",
                static_cast<unsigned long long>(frames), chip[0].hz / 1e6);
    std::printf("  %-9s %-34s   %-34s   %s\n", "flash", "chip path (RAM)", "portable loop", "chip path faster by");
    for (std::size_t m = 0; m < 2; ++m) {
        const auto cell = [&](const PathProfile& p) {
            char text[64];
            std::snprintf(text, sizeof text, "%8llu cyc %6.2f ms %5.2f c/px", static_cast<unsigned long long>(p.medianCycles),
                          static_cast<double>(p.medianCycles) / kHz, p.rowLoop / framePixels);
            return std::string(text);
        };
        std::printf("  %-9s %-34s   %-34s   %.2fx\n", std::string(emu::nameOf(models[m])).c_str(), cell(chip[m]).c_str(),
                    cell(portable[m]).c_str(),
                    static_cast<double>(portable[m].medianCycles) / static_cast<double>(chip[m].medianCycles));
    }
    std::printf("where a frame's cycles go (mean cycles per frame):\n");
    std::printf("  %-34s %14s %14s %14s %14s\n", "", "prefetch chip", "prefetch port.", "uncached chip", "uncached port.");
    const auto line = [&](const char* what, double PathProfile::*field) {
        std::printf("  %-34s %14.0f %14.0f %14.0f %14.0f\n", what, chip[0].*field, portable[0].*field, chip[1].*field,
                    portable[1].*field);
    };
    line("palette (build, shifted copy)", &PathProfile::palette);
    line("row loop", &PathProfile::rowLoop);
    line("frame and row set-up, address writes", &PathProfile::rowSetUp);
    line("status text", &PathProfile::status);
    char gcLine[64];
    std::snprintf(gcLine, sizeof gcLine, "collections (%llu in %llu frames)",
                  static_cast<unsigned long long>(chip[0].collectionCalls), static_cast<unsigned long long>(frames));
    line(gcLine, &PathProfile::collections);
    line("rest of the loop", &PathProfile::rest);
    line("all", &PathProfile::total);
    return true;
}

// --- The two cores ----------------------------------------------------------

struct CoreRun {
    double fps = 0, cyclesPerSecond = 0, realTime = 0;
    std::uint64_t medianCycles = 0;
};

// frames passes after the first on one core, with cycle counting and the LCD
// on: emulated frames and cycles per wall second, and device cycles per frame.
bool coreRun(const emu::FirmwareImage& image, emu::CoreKind core, std::uint64_t frames, CoreRun& out, std::string& error) {
    emu::EmuConsole::Options options;
    options.machine.core = core;
    emu::EmuConsole console(image, options);
    if (!console.runPass({})) {
        error = console.stopMessage();
        return false;
    }
    std::vector<std::uint64_t> perFrame;
    const std::uint64_t c0 = console.machine().cycles();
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
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    out.fps = static_cast<double>(frames) / wall;
    out.cyclesPerSecond = static_cast<double>(console.machine().cycles() - c0) / wall;
    out.realTime = static_cast<double>(console.machine().timeNs() - t0) / (wall * 1e9);
    out.medianCycles = median(perFrame);
    return true;
}

// Both cores in this run, so that their speeds compare on one machine.
bool compareCores(const emu::FirmwareImage& image, std::uint64_t frames, int runs, std::string& error) {
    if (!emu::coreAvailable(emu::CoreKind::unicorn)) {
        std::printf("cores: this build has no Unicorn core; the own core alone:\n");
    } else {
        std::printf("cores (cycle counting and the LCD on, median of %d runs each of %llu frames, taking turns):\n", runs,
                    static_cast<unsigned long long>(frames));
    }
    std::vector<emu::CoreKind> kinds = {emu::CoreKind::own};
    if (emu::coreAvailable(emu::CoreKind::unicorn)) kinds.push_back(emu::CoreKind::unicorn);
    // The cores take turns, run by run, so that a busy spell of a shared
    // machine falls on both; each pair of runs gives a ratio.
    std::vector<std::vector<CoreRun>> rs(kinds.size());
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            CoreRun r;
            if (!coreRun(image, kinds[k], frames, r, error)) return false;
            rs[k].push_back(r);
        }
        if (kinds.size() == 2) ratios.push_back(rs[0].back().fps / rs[1].back().fps);
    }
    std::vector<CoreRun> best;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::sort(rs[k].begin(), rs[k].end(), [](const CoreRun& a, const CoreRun& b) { return a.fps < b.fps; });
        const CoreRun& m = rs[k][rs[k].size() / 2];
        std::printf("  %-8s %8.1f frames/s  %7.1f M emulated cycles/s  %6.2fx real time  %llu cycles per frame\n",
                    emu::nameOf(kinds[k]), m.fps, m.cyclesPerSecond / 1e6, m.realTime,
                    static_cast<unsigned long long>(m.medianCycles));
        best.push_back(m);
    }
    if (best.size() == 2) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("  own core / Unicorn core: %.2fx the speed (median of the %zu pairs of runs: %.2fx; lowest %.2fx, "
                    "highest %.2fx); cycles per frame differ by %lld\n",
                    best[0].fps / best[1].fps, ratios.size(), ratios[ratios.size() / 2], ratios.front(), ratios.back(),
                    static_cast<long long>(best[0].medianCycles) - static_cast<long long>(best[1].medianCycles));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"emu_bench: device cycles per frame of the demo firmware, where they go, and the emulator's speed"};
    std::string firmware = CROSSFADE_FIRMWARE_ELF;
    app.add_option("firmware", firmware, "Firmware ELF (default: the one this build makes)")->capture_default_str();
    std::uint64_t frames = 100;
    app.add_option("--frames", frames, "Frames to measure, after the first")->capture_default_str()->check(CLI::Range(1, 100000));
    int runs = 3;
    app.add_option("--runs", runs, "Speed runs (the median is printed)")->capture_default_str()->check(CLI::Range(1, 100));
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

    std::fprintf(stderr, "emu_bench: profiling %llu frames...\n", static_cast<unsigned long long>(frames));
    Profiled withPenalty, noPenalty;
    if (!profiled(image, -1, frames, withPenalty, error) || !profiled(image, 0, frames, noPenalty, error)) {
        std::fprintf(stderr, "emu_bench: the firmware stopped: %s\n", error.c_str());
        return 1;
    }
    const double mhz = withPenalty.hz / 1e6;
    const auto ms = [&](double cycles) { return cycles / (withPenalty.hz / 1000.0); };
    const auto perFrame = [&](std::uint64_t cycles) { return static_cast<double>(cycles) / static_cast<double>(frames); };
    std::printf("firmware: %s\n", firmware.c_str());
    std::printf("core clock %.0f MHz; flash penalty %u cycles per taken branch (FLASHCFG wait states)\n", mhz,
                withPenalty.penalty);
    std::printf("per frame (median of %llu): %llu cycles = %.2f ms\n", static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(withPenalty.medianCycles), ms(static_cast<double>(withPenalty.medianCycles)));
    std::printf("  without the flash penalty:   %llu cycles = %.2f ms\n",
                static_cast<unsigned long long>(noPenalty.medianCycles), ms(static_cast<double>(noPenalty.medianCycles)));

    const double total = perFrame(withPenalty.total);
    const double palette = perFrame(withPenalty.palette);
    const double setUp = perFrame(withPenalty.frameSetUp);
    const double rows = perFrame(withPenalty.draw) - palette - setUp;
    const double status = perFrame(withPenalty.status);
    const double collections = perFrame(withPenalty.collections);
    const double other = total - palette - setUp - rows - status - collections;
    const auto line = [&](const char* what, double cycles) {
        std::printf("  %-44s %10.0f cycles  %6.2f ms  %5.1f%%\n", what, cycles, ms(cycles), 100.0 * cycles / total);
    };
    std::printf("where a frame's cycles go (mean over the frames, by the symbol table):\n");
    line("palette (crossfade::buildPalette)", palette);
    line("rows: compute and send 176 rows (in draw)", rows);
    line("frame set-up (crossfade::frameParams)", setUp);
    line("status text (ScreenMode::println)", status);
    char gcLine[96];
    std::snprintf(gcLine, sizeof gcLine, "collections (gc::collect, %llu in %llu frames)",
                  static_cast<unsigned long long>(withPenalty.collectionCalls), static_cast<unsigned long long>(frames));
    line(gcLine, collections);
    line("the rest (strings, buttons, clock, loop)", other);
    line("all", total);

    if (!compareRowPaths(image, frames, error)) {
        std::fprintf(stderr, "emu_bench: %s\n", error.c_str());
        return 1;
    }

    std::fprintf(stderr, "emu_bench: comparing the cores (%d runs each)...\n", runs);
    if (!compareCores(image, frames, runs, error)) {
        std::fprintf(stderr, "emu_bench: the firmware stopped: %s\n", error.c_str());
        return 1;
    }

    std::fprintf(stderr, "emu_bench: measuring speed (%d runs)...\n", runs);
    std::vector<std::pair<double, double>> results;  // speed, wall ms
    for (int i = 0; i < runs; ++i) {
        double f = 0, wallMs = 0;
        if (!speed(image, frames, f, wallMs, error)) {
            std::fprintf(stderr, "emu_bench: the firmware stopped: %s\n", error.c_str());
            return 1;
        }
        results.emplace_back(f, wallMs);
    }
    std::sort(results.begin(), results.end());
    const auto& mid = results[results.size() / 2];
    std::printf("emulator speed (cycle counting and the LCD on, no profiling): %.2fx real time (median of %d runs: "
                "%llu frames in %.0f ms; slowest %.2fx, fastest %.2fx)\n",
                mid.first, runs, static_cast<unsigned long long>(frames), mid.second, results.front().first,
                results.back().first);
    return files::standardStreamsWritten("emu_bench") ? 0 : 1;
}
