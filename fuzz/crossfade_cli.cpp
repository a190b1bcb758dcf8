// crossfade's command line: any arguments are parsed and checked without a
// crash, and accepted values are in range.
#include <cstdlib>

#include "sim/crossfade_cli.hpp"
#include "fuzz_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Arguments args(data, size, "crossfade");
    sim::CrossfadeArguments parsed;
    fuzz::Quiet quiet;
    const int status = sim::parseCrossfadeArguments(args.argc(), args.argv(), parsed);
    if (status != -1 && status != 0 && status != 2) std::abort();
    if (status == -1 && (parsed.run.frames > sim::maxFrames || (parsed.fps && *parsed.fps > 1000) ||
                         (parsed.heap != 0 && (parsed.heap < 256 || parsed.heap > (1u << 26)))))
        std::abort();
    return 0;
}
