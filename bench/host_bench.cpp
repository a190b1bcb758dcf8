// The desktop build's throughput: frames of the demo per second with the
// console unpaced, the bus writes of a frame, how often the collector runs
// with the firmware's heap, and what a --dump PNG of the panel costs. The
// frames a second and the PNG's cost are timed on the wall clock, so they
// depend on the machine and its load; the bus writes and the collections do
// not. Each figure is printed once.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "sim/command_line.hpp"
#include "boards/host/host_console.hpp"
#include "sim/png_writer.hpp"
#include "sim/run_options.hpp"
#include "runtime/heap.hpp"
#include "files/standard_streams.hpp"

int consoleMain();

int main(int argc, char** argv) {
    cmdline::App app{"host_bench: frames per second of the demo on the desktop board"};
    unsigned frames = 2000;
    unsigned runs = 3;
    app.option("--frames", frames, "Frames per run").check(cmdline::range(10u, 1000000u)).showDefault();
    app.option("--runs", runs, "Runs (the median is reported)").check(cmdline::range(1u, 100u)).showDefault();
    if (const auto status = sim::parseCommandLine(app, argc, argv, "host_bench")) return *status;

    std::vector<double> fps;
    std::vector<double> dumpMs;
    std::uint64_t writesPerFrame = 0;
    gc::Stats heap{};
    for (unsigned r = 0; r < runs; ++r) {
        std::fprintf(stderr, "host_bench: run %u of %u (%u frames)\n", r + 1, runs, frames);
        host::HostConsole console(&consoleMain, {});
        if (!console.runPass({})) return 1;  // start-up and the first frame, not timed
        const std::uint64_t before = console.lcd().indexWrites() + console.lcd().dataWrites();
        const auto t0 = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < frames; ++i) {
            if (!console.runPass({})) return 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        fps.push_back(frames / took.count());
        writesPerFrame = (console.lcd().indexWrites() + console.lcd().dataWrites() - before) / frames;
        heap = gc::stats();

        // The panel written as --dump writes it, once per frame of a short run.
        std::string dir = (std::filesystem::temp_directory_path() / "host_bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            std::fprintf(stderr, "host_bench: cannot make a temporary folder\n");
            return 1;
        }
        const unsigned dumps = std::min(frames, 300u);
        std::chrono::duration<double> writing{0};
        std::string error;
        for (unsigned i = 1; i <= dumps; ++i) {
            if (!console.runPass({})) return 1;
            const auto w0 = std::chrono::steady_clock::now();
            const bool ok = sim::writePng(sim::dumpPath(dir, i), console.lcd().panel().data(), model::LcdController::width,
                                          model::LcdController::height, error);
            writing += std::chrono::steady_clock::now() - w0;
            if (!ok) {
                std::fprintf(stderr, "host_bench: %s\n", error.c_str());
                return 1;
            }
        }
        std::filesystem::remove_all(dir);
        dumpMs.push_back(1000.0 * writing.count() / dumps);
    }
    std::sort(fps.begin(), fps.end());
    const double median = fps[fps.size() / 2];
    std::printf("on this machine (wall clock: it depends on the machine and its load):\n");
    std::printf("  desktop build, unpaced: %.0f frames/s (median of %u runs of %u frames after the first; runs %.0f to %.0f)\n",
                median, runs, frames, fps.front(), fps.back());
    std::sort(dumpMs.begin(), dumpMs.end());
    std::printf("  --dump: %.2f ms to write a 220 x 176 PNG (median of %u runs of up to 300 frames)\n",
                dumpMs[dumpMs.size() / 2], runs);
    std::printf("on every machine (counted, not timed):\n");
    std::printf("  bus writes per frame: %llu (176 rows x 229 = 40304, then the status text)\n",
                static_cast<unsigned long long>(writesPerFrame));
    std::printf("  collector with a %zu-byte heap: %u collections in %u allocations over %u frames\n", heap.heapBytes,
                heap.collections, heap.allocations, frames + 1);
    return files::standardStreamsWritten("host_bench") ? 0 : 1;
}
