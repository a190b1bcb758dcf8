// crossfade-diff-cores: the own core against Unicorn on seeded random
// instruction sequences of each kind; prints progress and figures by kind,
// and every disagreement (up to --show) with its seed and smallest run.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command_line/app.hpp"
#include "differential.hpp"

namespace {

using Runner = emu::DifferentialRunner;

// Totals for one kind of sequence. The seconds cover only the calls to run(), so the rate in the
// table leaves out time spent printing.
struct Figures {
    std::uint64_t sequences = 0, instructions = 0, disagree = 0, excluded = 0, selfModifying = 0, boundaries = 0;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{"crossfade-diff-cores: runs random Thumb sequences on the own core and on Unicorn and compares them"};
    std::uint64_t count = 1'000'000, first = 1;
    std::size_t shown = 5;
    std::string kindOption = "all";
    app.option("--count", count, "Sequences to run").showDefault().check(cmdline::range(1ull, 1'000'000'000ull));
    app.option("--first", first, "Seed of the first sequence").showDefault();
    app.option("--show", shown, "Disagreements to print in full").showDefault();
    app.option("--kind", kindOption,
               "random, straight, self-modifying, interrupts, or all (the kinds in turn, seed by seed)")
        .showDefault()
        .check(cmdline::member({"all", "random", "straight", "self-modifying", "interrupts"}));
    const cmdline::Parsed parsed = app.parseExplained(argc, argv);
    if (parsed.outcome == cmdline::Parsed::Outcome::shown) return 0;
    // Exit status 2 means that nothing was compared, here and when the runner cannot be set up; 1
    // is kept for disagreements.
    if (parsed.outcome == cmdline::Parsed::Outcome::refused) {
        std::fputs(parsed.explanation.c_str(), stderr);
        return 2;
    }
    std::vector<Runner::Kind> kinds;
    // The list must not end up empty, as the main loop takes the sequence number modulo its size.
    // The names --kind accepts are those that kindName() gives.
    for (int k = 0; k < Runner::kinds; ++k) {
        const auto kind = static_cast<Runner::Kind>(k);
        if (kindOption == "all" || kindOption == Runner::kindName(kind)) kinds.push_back(kind);
    }
    Runner runner;
    if (!runner.setupError().empty()) {
        std::fprintf(stderr, "crossfade-diff-cores: %s\n", runner.setupError().c_str());
        return 2;
    }
    std::array<Figures, Runner::kinds> by{};
    std::uint64_t disagree = 0, excluded = 0;
    std::uint64_t ends[Runner::endKinds] = {};
    const auto t0 = std::chrono::steady_clock::now();
    auto lastPrint = t0;
    // A line that rewrites itself on a terminal; a line every 10 s into a file.
    const bool terminal = isatty(2) != 0;
    const auto every = terminal ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10'000);
    // Captures by reference, so each call prints the totals as they stand then.
    const auto progress = [&](std::uint64_t done, bool final) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "%s%llu/%llu sequences, %llu disagreements, %llu left out, %.0f/s", final || !terminal ? "" : "\r",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(disagree), static_cast<unsigned long long>(excluded),
                     s > 0 ? static_cast<double>(done) / s : 0.0);
        if (final || !terminal) std::fprintf(stderr, "\n");
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        // The kind follows from the position i, not from the seed. With four kinds and --first 1,
        // i = 5 runs seed 6 as kinds[1], but --first 6 would run that seed as kinds[0]. To repeat
        // a reported sequence, give its kind with --kind as well as its seed.
        const Runner::Kind kind = kinds[i % kinds.size()];
        Figures& f = by[static_cast<std::size_t>(kind)];
        const auto start = std::chrono::steady_clock::now();
        const auto r = runner.run(first + i, kind);
        const auto now = std::chrono::steady_clock::now();
        f.seconds += std::chrono::duration<double>(now - start).count();
        ++f.sequences;
        f.instructions += static_cast<std::uint64_t>(r.instructions);
        f.boundaries += static_cast<std::uint64_t>(r.boundaries);
        ++ends[r.endKind];
        if (r.selfModifying) ++f.selfModifying;
        // A sequence left out still counts in sequences and instructions, but does not affect the
        // exit status.
        if (r.outcome == Runner::Outcome::excluded) {
            ++f.excluded;
            ++excluded;
        }
        if (r.outcome == Runner::Outcome::disagree) {
            ++f.disagree;
            // The count goes up whether or not the report is printed: with --show 5 the sixth is
            // only counted. The leading newline moves off the progress line that a terminal may be
            // showing.
            if (disagree++ < shown) std::fprintf(stderr, "\n%s", r.report.c_str());
        }
        // Looked at only between sequences, so a slow one delays the next line. It reuses the time
        // taken after the run and needs no further clock call.
        if (now - lastPrint > every) {
            progress(i + 1, false);
            lastPrint = now;
        }
    }
    progress(count, true);
    // The table goes to stdout, apart from the progress and reports on stderr, so it can be saved
    // alone.
    std::printf("%-15s %11s %13s %9s %9s %13s %11s %10s\n", "kind", "sequences", "instructions", "disagree", "left out",
                "changed code", "boundaries", "seq/s");
    // Only the kinds that were chosen get a row. With a small --count a chosen kind may have run
    // nothing, and its rate then prints as 0 without a division by zero.
    for (const Runner::Kind kind : kinds) {
        const Figures& f = by[static_cast<std::size_t>(kind)];
        std::printf("%-15s %11llu %13llu %9llu %9llu %13llu %11llu %10.0f\n", Runner::kindName(kind),
                    static_cast<unsigned long long>(f.sequences), static_cast<unsigned long long>(f.instructions),
                    static_cast<unsigned long long>(f.disagree), static_cast<unsigned long long>(f.excluded),
                    static_cast<unsigned long long>(f.selfModifying), static_cast<unsigned long long>(f.boundaries),
                    f.seconds > 0 ? static_cast<double>(f.sequences) / f.seconds : 0.0);
    }
    std::printf("how they ended:");
    for (int k = 0; k < Runner::endKinds; ++k) std::printf(" %s %llu;", Runner::endName(k), static_cast<unsigned long long>(ends[k]));
    std::printf("\n");
    std::printf("own core's translated code: %llu runs, %llu translations\n", static_cast<unsigned long long>(runner.nativeRuns()),
                static_cast<unsigned long long>(runner.translations()));
    // Success means that no sequence disagreed, even if some were left out.
    return disagree == 0 ? 0 : 1;
}
