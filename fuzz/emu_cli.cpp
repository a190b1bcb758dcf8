// crossfade-emu's command line: any arguments are parsed and checked without
// a crash, and accepted values are in range.
#include <cmath>
#include <cstdlib>

#include "emu/app/emu_cli.hpp"
#include "fuzz_args.hpp"

// Aborting is how a broken expectation is reported to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Arguments args(data, size, "crossfade-emu");
    emu::EmuArguments parsed;
    fuzz::Quiet quiet;
    const int status = emu::parseArguments(args.argc(), args.argv(), parsed);
    // Range checks apply only to status -1, the accepted result; with 0 or 2 the parsed values are
    // not examined.
    if (status != -1 && status != 0 && status != 2) std::abort();
    if (status == -1) {
        // Speeds -1 and 0 are allowed beside the range: 0.01 passes, 0.005 aborts.
        const bool speedOk = parsed.speed == -1 || parsed.speed == 0 || (parsed.speed >= 0.01 && parsed.speed <= 1000);
        if (!std::isfinite(parsed.speed) || !speedOk || parsed.ms > 1'000'000'000 || parsed.run.frames > sim::maxFrames ||
            parsed.passLimit < 1 || parsed.passLimit > 1'000'000 || parsed.flashPenalty < -1 || parsed.flashPenalty > 16 ||
            parsed.firmware.empty())
            std::abort();
    }
    return 0;
}
