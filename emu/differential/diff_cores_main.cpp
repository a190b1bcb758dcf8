// crossfade-diff-cores: the own core against Unicorn on seeded random
// instruction sequences; prints progress and figures, and every disagreement.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "differential.hpp"

int main(int argc, char** argv) {
    CLI::App app{"crossfade-diff-cores: runs random Thumb sequences on the own core and on Unicorn and compares them"};
    std::uint64_t count = 1'000'000, first = 1;
    std::size_t shown = 5;
    app.add_option("--count", count, "Sequences to run")->capture_default_str()->check(CLI::Range(1ull, 1'000'000'000ull));
    app.add_option("--first", first, "Seed of the first sequence")->capture_default_str();
    app.add_option("--show", shown, "Disagreements to print in full")->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    emu::DifferentialRunner runner;
    if (!runner.setupError().empty()) {
        std::fprintf(stderr, "crossfade-diff-cores: %s\n", runner.setupError().c_str());
        return 2;
    }
    std::uint64_t disagree = 0, excluded = 0, instructions = 0, selfModifying = 0;
    std::uint64_t ends[emu::DifferentialRunner::endKinds] = {};
    const auto t0 = std::chrono::steady_clock::now();
    auto lastPrint = t0;
    // A line that rewrites itself on a terminal; a line every 10 s into a file.
    const bool terminal = isatty(2) != 0;
    const auto every = terminal ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10'000);
    const auto progress = [&](std::uint64_t done, bool final) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "%s%llu/%llu sequences (%llu instructions), %llu disagreements, %llu left out, %.0f/s",
                     final || !terminal ? "" : "\r", static_cast<unsigned long long>(done), static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(disagree),
                     static_cast<unsigned long long>(excluded), s > 0 ? static_cast<double>(done) / s : 0.0);
        if (final || !terminal) std::fprintf(stderr, "\n");
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto r = runner.run(first + i);
        instructions += static_cast<std::uint64_t>(r.instructions);
        ++ends[r.endKind];
        if (r.outcome == emu::DifferentialRunner::Outcome::excluded) ++excluded;
        if (r.selfModifying) ++selfModifying;
        if (r.outcome == emu::DifferentialRunner::Outcome::disagree) {
            if (disagree++ < shown) std::fprintf(stderr, "\n%s", r.report.c_str());
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPrint > every) {
            progress(i + 1, false);
            lastPrint = now;
        }
    }
    progress(count, true);
    std::printf("sequences %llu, instructions %llu, disagreements %llu, left out %llu, ran code they had changed %llu\n"
                "how they ended:",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(instructions),
                static_cast<unsigned long long>(disagree), static_cast<unsigned long long>(excluded),
                static_cast<unsigned long long>(selfModifying));
    for (int k = 0; k < emu::DifferentialRunner::endKinds; ++k)
        std::printf(" %s %llu;", emu::DifferentialRunner::endName(k), static_cast<unsigned long long>(ends[k]));
    std::printf("\n");
    return disagree == 0 ? 0 : 1;
}
